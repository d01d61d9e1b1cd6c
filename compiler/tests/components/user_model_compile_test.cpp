// The schema text of "Model.Data": the row type's name, the typed fields and
// the initial rows, with the forms that give no fields.

#include "compiler/components/user_model_compile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string fieldsOf(const Helium::UserModelCompile::Schema& schema)
{
    std::string text;
    for (const Helium::UserModelCompile::Field& field : schema.fields)
        text += (text.empty() ? "" : " ") + std::to_string(field.kind) + ":" + field.name.toStdString();
    return text;
}

} // namespace

TEST(UserModelSchema, ParsesTheForms)
{
    struct Case {
        const char* text;
        const char* typeName;
        const char* fields;
        const char* rows;
    };
    const Case cases[] = {
        {"->Person,String,name,Int,age|[{\"name\":\"Ann\"}]", "Person", "3:name 1:age", "[{\"name\":\"Ann\"}]"},
        // Without a name: "Datum"; every kind word, an unknown one skipped.
        {"Bool,a,Int,b,Float,c,String,d,Url,e,Color,f|[]", "Datum", "0:a 1:b 2:c 3:d 4:e", "[]"},
        // An odd part count without "->": no fields and no rows.
        {"Person,String,name|[{}]", "Datum", "", ""},
        // No "|": no fields and no rows.
        {"->Person,String,name", "Datum", "", ""},
        {"", "Datum", "", ""},
        // Rows may hold "|" and ",": only the first "|" separates.
        {"->P,String,t|[{\"t\":\"a|b,c\"}]", "P", "3:t", "[{\"t\":\"a|b,c\"}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Helium::UserModelCompile::Schema schema = Helium::UserModelCompile::parseSchema(KString(c.text));
        EXPECT_EQ(schema.typeName.toStdString(), c.typeName);
        EXPECT_EQ(fieldsOf(schema), c.fields);
        EXPECT_EQ(schema.rows.toStdString(), c.rows);
    }
}
