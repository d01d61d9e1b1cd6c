// Colours written in the notations of other languages and platforms, in both
// directions.

#include "core/color/color.h"

#include "core/string/script_tokenizer.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the numbers of a notation stand for.
enum class Model {
    Bytes, // red, green, blue as 0 to 255
    Floats, // red, green, blue as 0 to 1
    Hsl, // whole degrees and rounded percentages
    Hsb, // hue, saturation and brightness as 0 to 1
};

// One row of the table below. The conversion letters must agree with the model, because
// formatNumbers converts a number to int unless its conversion ends in f: a Floats row written
// with %d would print 0.5 as 0.
struct Notation {
    const char* opaque; // null: the form with alpha is used for every colour
    const char* withAlpha;
    Model model;
    // Concerns the form with alpha only. The opaque form has three numbers, whose order does not
    // change.
    bool alphaFirst;
    // Rows of the Floats and Hsb models leave this false, since writeCode gives them a fractional
    // alpha in any case.
    bool alphaAsFloat; // alpha as 0 to 1 in a form of byte colour numbers
};

// Indexed by the notation kind.
constexpr Notation notations[Color::CodeKindCount] = {
    {"%02x%02x%02x", "%02x%02x%02x%02x", Model::Bytes, false, false},
    {"%d, %d, %d", "%d, %d, %d, %d", Model::Bytes, false, false},
    {"%.03f, %.03f, %.03f", "%.03f, %.03f, %.03f, %.03f", Model::Floats, false, false},
    {"#%02x%02x%02x", "#%02x%02x%02x%02x", Model::Bytes, false, false},
    {"rgb(%d, %d, %d)", "rgba(%d, %d, %d, %.03f)", Model::Bytes, false, true},
    {nullptr, "rgba(%d, %d, %d, %.03f)", Model::Bytes, false, true},
    {"hsl(%d, %d%%, %d%%)", "hsla(%d, %d%%, %d%%, %.03f)", Model::Hsl, false, true},
    {nullptr, "hsla(%d, %d%%, %d%%, %.03f)", Model::Hsl, false, true},
    {nullptr, "NSColor(red:%.03f, green:%.03f, blue:%.03f, alpha:%.03f)", Model::Floats, false, false},
    {nullptr, "NSColor(deviceRed:%.03f, green:%.03f, blue:%.03f, alpha:%.03f)", Model::Floats, false, false},
    {nullptr, "NSColor(calibratedRed:%.03f, green:%.03f, blue:%.03f, alpha:%.03f)", Model::Floats, false, false},
    {nullptr, "NSColor(deviceHue:%.03f, saturation:%.03f, brightness:%.03f, alpha:%.03f)", Model::Hsb, false, false},
    {nullptr, "NSColor(calibratedHue:%.03f, saturation:%.03f, brightness:%.03f, alpha:%.03f)", Model::Hsb, false,
        false},
    {nullptr, "UIColor(red:%.03f, green:%.03f, blue:%.03f, alpha:%.03f)", Model::Floats, false, false},
    {nullptr, "UIColor(hue:%.03f, saturation:%.03f, brightness:%.03f, alpha:%.03f)", Model::Hsb, false, false},
    {nullptr, "[NSColor colorWithSRGBRed:%.03f green:%.03f blue:%.03f alpha:%.03f]", Model::Floats, false, false},
    {nullptr, "[NSColor colorWithDeviceRed:%.03f green:%.03f blue:%.03f alpha:%.03f]", Model::Floats, false, false},
    {nullptr, "[NSColor colorWithCalibratedRed:%.03f green:%.03f blue:%.03f alpha:%.03f]", Model::Floats, false, false},
    {nullptr, "[NSColor colorWithDeviceHue:%.03f saturation:%.03f brightness:%.03f alpha:%.03f]", Model::Hsb, false,
        false},
    {nullptr, "[NSColor colorWithCalibratedHue:%.03f saturation:%.03f brightness:%.03f alpha:%.03f]", Model::Hsb, false,
        false},
    {nullptr, "[UIColor colorWithRed:%.03f green:%.03f blue:%.03f alpha:%.03f]", Model::Floats, false, false},
    {nullptr, "[UIColor colorWithHue:%.03f saturation:%.03f brightness:%.03f alpha:%.03f]", Model::Hsb, false, false},
    {"Color.FromRgb(%d, %d, %d)", "Color.FromArgb(%d, %d, %d, %d)", Model::Bytes, true, false},
    {nullptr, "Color.FromArgb(%d, %d, %d, %d)", Model::Bytes, true, false},
    {"new Color(%d, %d, %d)", "new Color(%d, %d, %d, %d)", Model::Bytes, false, false},
    {nullptr, "new Color(%d, %d, %d, %d)", Model::Bytes, false, false},
    {"Color.rgb(%d, %d, %d)", "Color.argb(%d, %d, %d, %d)", Model::Bytes, true, false},
    {nullptr, "Color.argb(%d, %d, %d, %d)", Model::Bytes, true, false},
    {"<color name=\"color_name\">#%02x%02x%02x</color>", "<color name=\"color_name\">#%02x%02x%02x%02x</color>",
        Model::Bytes, true, false},
    {nullptr, "<color name=\"color_name\">#%02x%02x%02x%02x</color>", Model::Bytes, true, false},
    {nullptr, "CGColorCreateGenericRGB(%.03f, %.03f, %.03f, %.03f)", Model::Floats, false, false},
    {"glColor3f(%.03f, %.03f, %.03f)", "glColor4f(%.03f, %.03f, %.03f, %.03f)", Model::Floats, false, false},
    {nullptr, "glColor4f(%.03f, %.03f, %.03f, %.03f)", Model::Floats, false, false},
    {"#%02X%02X%02X", "#%02X%02X%02X%02X", Model::Bytes, false, false},
    {"Color.rgb(%.03f, %.03f, %.03f)", "Color.rgb(%.03f, %.03f, %.03f, %.03f)", Model::Floats, false, false},
    {nullptr, "Color.rgb(%.03f, %.03f, %.03f, %.03f)", Model::Floats, false, false},
    {nullptr, "0x%02x%02x%02x%02x", Model::Bytes, true, false},
    {nullptr, "0x%02x%02x%02x%02x", Model::Bytes, false, false},
};

// Writes the format with the numbers in order: each conversion (%d, %02x,
// %02X, %.03f) takes the next number; "%%" is a percent sign.
KString formatNumbers(const char* format, const double* numbers, int count)
{
    std::string out;
    int next = 0;
    // Holds one number at a time, not the whole result, so the length of a notation is not bound
    // by it.
    char buffer[64];
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        // Must be tested before the scan for a conversion letter. Otherwise the "%%" in an hsl
        // format would be taken as the start of a conversion and use up a number.
        if (p[1] == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        // Scans to the letter that ends the conversion, so that flags and precision go to snprintf
        // untouched: for "%.03f" the spec is those five characters. p stays on the letter and the
        // loop's own step moves past it.
        const char* start = p;
        while (*p && *p != 'd' && *p != 'x' && *p != 'X' && *p != 'f')
            ++p;
        const std::string spec(start, size_t(p - start + 1));
        // A format with more conversions than numbers prints 0 for the surplus instead of reading
        // beyond the array.
        const double value = next < count ? numbers[next] : 0;
        ++next;
        // The argument type has to match the letter, as snprintf cannot check it: f takes a
        // double, while d, x and X take an int.
        if (*p == 'f')
            std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
        else
            std::snprintf(buffer, sizeof buffer, spec.c_str(), int(value));
        out += buffer;
        // The format ended inside a conversion. Without this stop the loop's step would carry p
        // past the terminating zero.
        if (!*p)
            break;
    }
    return KString::fromUtf8(out);
}

// Halves go away from zero, so 49.5 becomes 50. A plain cast would cut it down to 49.
int roundToInt(float value)
{
    return int(std::lround(value));
}

// Takes the colour twice. The Bytes, Hsl and Hsb models work from color, while the Floats model
// prints the separate fractions, which keeps precision that the 8-bit channels lack: 0.5 prints as
// 0.500, where the nearest bytes, 127 and 128, would give 0.498 and 0.502.
KString writeCode(Color color, float red, float green, float blue, float alpha, int kind)
{
    if (kind < 0 || kind >= Color::CodeKindCount)
        return KString();
    const Notation& n = notations[kind];
    // The stored alpha byte decides here, not the float. An alpha that was stored as 255 takes the
    // short form wherever the notation has one.
    const bool withAlpha = !n.opaque || color.alpha() != 255;
    double values[4];
    switch (n.model) {
    case Model::Bytes:
        values[0] = color.red();
        values[1] = color.green();
        values[2] = color.blue();
        break;
    case Model::Floats:
        values[0] = red;
        values[1] = green;
        values[2] = blue;
        break;
    case Model::Hsl: {
        const Color::Hsl hsl = color.toHsl();
        // A grey has no hue; the conversion marks it with hue 1.
        const bool grey = hsl.saturation == 0 || hsl.hue == 1;
        // The remainder is needed because rounding can reach a full turn: a hue of 359.6 rounds to
        // 360 and is written as 0.
        values[0] = grey ? 0 : roundToInt(hsl.hue) % 360;
        values[1] = roundToInt(hsl.saturation * 100);
        values[2] = roundToInt(hsl.lightness * 100);
        break;
    }
    case Model::Hsb: {
        const Color::Hsv hsv = color.toHsv();
        const bool grey = hsv.saturation == 0 || hsv.hue == 1;
        // Hue is scaled from degrees to a fraction of a turn, so 180 is written as 0.500.
        // readTokens multiplies by 360 to undo this.
        values[0] = grey ? 0 : hsv.hue / 360;
        values[1] = hsv.saturation;
        values[2] = hsv.value;
        break;
    }
    }
    // n.opaque cannot be null here, since a null one forces withAlpha to be true.
    if (!withAlpha)
        return formatNumbers(n.opaque, values, 3);
    // A half-transparent colour with alpha byte 128 thus ends in 0.502 in the "rgba(...)" form,
    // but in 128 in a form whose alpha is a whole number.
    const bool floatAlpha = n.alphaAsFloat || n.model == Model::Floats || n.model == Model::Hsb;
    const double a = floatAlpha ? double(alpha) : double(color.alpha());
    // Shifts from the end backwards so that no number is overwritten before it is moved: 10, 20,
    // 30 with alpha 128 becomes 128, 10, 20, 30.
    if (n.alphaFirst) {
        values[3] = values[2];
        values[2] = values[1];
        values[1] = values[0];
        values[0] = a;
    } else {
        values[3] = a;
    }
    return formatNumbers(n.withAlpha, values, 4);
}

// Accepts both letter cases and returns -1 for other characters. The callers' test for a negative
// value relies on that.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads 6 or 8 hexadecimal digits (anything else fails) as RRGGBB with AA
// last or first.
bool readHex(const KString& text, int start, int end, bool alphaFirst, Color& out)
{
    // end is exclusive. The count is checked before a character is read, so the loop below stays
    // between start and end.
    const int count = end - start;
    if (count != 6 && count != 8)
        return false;
    // The fourth byte starts at 255, so six digits give an opaque colour.
    int bytes[4] = {0, 0, 0, 255};
    for (int i = 0; i < count / 2; ++i) {
        const int high = hexValue(text.at(start + 2 * i).unicode());
        const int low = hexValue(text.at(start + 2 * i + 1).unicode());
        if (high < 0 || low < 0)
            return false;
        // The pair "80" gives 8 * 16 + 0 = 128.
        bytes[i] = high * 16 + low;
    }
    // The alpha-first order applies to eight digits only. With six, the colour bytes are already
    // in the first three places and the preset alpha is in the last, so the other branch is right
    // whatever the flag says. With the flag set, 80ff0000 is red with alpha 128; without it, the
    // same digits have red 128, green 255 and alpha 0.
    if (count == 8 && alphaFirst)
        out = Color::fromArgb(
            uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]));
    else
        out = Color::fromArgb(
            uint32_t(bytes[3]) << 24 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]));
    return true;
}

// One number of a parenthesised or bracketed list.
struct Argument {
    KString label; // the word before ':', if any
    double value = 0;
    // Depends on the spelling, not the value: 1.0 counts as a float although it is whole.
    // byteArguments refuses such numbers, and readTokens uses the flag to tell the two meanings of
    // "Color.rgb" apart.
    bool isFloat = false; // written with a fraction or an exponent
};

// A number, with an optional minus, starting at token; token is left on the
// one after it. False when no number is there.
bool readNumber(ScriptTokenizer* tokens, ScriptTokenizer::Token& token, Argument& argument)
{
    using T = ScriptTokenizer;
    bool negative = false;
    if (token == T::Minus) {
        negative = true;
        token = tokens->next();
    }
    if (token != T::Integer && token != T::Number)
        return false;
    // The value and the kind are taken while the number is still the current token, before next
    // moves on.
    argument.value = negative ? -tokens->numberValue() : tokens->numberValue();
    argument.isFloat = token == T::Number;
    token = tokens->next();
    return true;
}

// The leading words of a notation (dotted names joined, "new Color" as two
// words) and its numbers. False when the text is not of that shape.
bool readCall(const KString& text, std::vector<KString>& words, std::vector<Argument>& arguments, bool& bracketed)
{
    std::unique_ptr<ScriptTokenizer> tokens = ScriptTokenizer::create();
    if (!tokens)
        return false;
    tokens->setText(text);
    using T = ScriptTokenizer;
    T::Token token = tokens->next();
    // An opening bracket marks an Objective-C message. The caller learns of it through bracketed,
    // as the two shapes are matched against different names.
    bracketed = token == T::LeftBracket;
    if (bracketed)
        token = tokens->next();
    // The head: words joined by dots; "new" stands apart.
    KString head;
    // "Color.FromRgb" is collected into one word, because a dot continues the head. "new" is
    // stored alone and the loop goes on to fetch "Color". Inside brackets the words are gathered
    // until something else appears, which for a valid message is the colon after the selector.
    // Keywords are accepted too, so that a word such as "new" is read whichever kind the tokenizer
    // gives it.
    while (token == T::Name || token == T::Keyword) {
        head += tokens->tokenText();
        token = tokens->next();
        if (token == T::Dot) {
            head += KString(".");
            token = tokens->next();
            continue;
        }
        words.push_back(head);
        head = KString();
        if (bracketed || (words.size() == 1 && words[0] == KString("new")))
            continue;
        break;
    }
    // head is still filled only when a dot was not followed by another word, as in "Color.(".
    if (!head.isEmpty() || words.empty())
        return false;
    if (bracketed) {
        // [Class selector:1 label:2 ...]: the selector was read as the second
        // word; its number follows its colon.
        if (words.size() != 2 || token != T::Colon)
            return false;
        // The selector becomes the label of the first argument and leaves words. For "[UIColor
        // colorWithRed:1 green:0 blue:0 alpha:1]" the caller sees the single word "UIColor" and
        // the labels colorWithRed, green, blue and alpha.
        KString label = words.back();
        words.pop_back();
        for (;;) {
            // Each round starts on a colon and steps to the number after it. readNumber then
            // leaves token on the closing bracket or on the next label.
            token = tokens->next();
            Argument argument;
            argument.label = label;
            if (!readNumber(tokens.get(), token, argument))
                return false;
            arguments.push_back(argument);
            if (token == T::RightBracket)
                break;
            if (token != T::Name)
                return false;
            label = tokens->tokenText();
            if (tokens->next() != T::Colon)
                return false;
        }
        // Text after the closing bracket, such as a semicolon, makes the whole reading fail. The
        // parenthesised form ends with the same test.
        return tokens->next() == T::End;
    }
    if (token != T::LeftParen)
        return false;
    for (;;) {
        token = tokens->next();
        Argument argument;
        // Labels are optional and judged later by readTokens. An argument without one keeps an
        // empty label.
        if (token == T::Name) {
            argument.label = tokens->tokenText();
            if (tokens->next() != T::Colon)
                return false;
            token = tokens->next();
        }
        if (!readNumber(tokens.get(), token, argument))
            return false;
        // The sign is skipped and the number kept as written, so 50% arrives as 50. The hsl branch
        // of readTokens does the division by 100.
        if (token == T::Percent)
            token = tokens->next();
        arguments.push_back(argument);
        if (token == T::RightParen)
            break;
        if (token != T::Comma)
            return false;
    }
    return tokens->next() == T::End;
}

// Writes one entry per argument without knowing the size of bytes, so callers must limit the count
// to four first. Entries beyond the arguments keep their old values, which is how a preset alpha
// of 255 survives a list of three.
bool byteArguments(const std::vector<Argument>& arguments, int* bytes)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const double v = arguments[i].value;
        // The range test is phrased as a negated "inside" test so that a value that is not a
        // number fails as well.
        if (arguments[i].isFloat || !(v >= 0 && v <= 255))
            return false;
        bytes[i] = int(v);
    }
    return true;
}

// The four values must lie within 0 to 255, or their bits would spill into the neighbouring
// channel. Alpha is the conventional one, with 255 opaque; fromArgb turns it into the stored form.
Color fromBytes(int red, int green, int blue, int alpha)
{
    return Color::fromArgb(uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue));
}

// A missing label counts as a match, so "UIColor(red:1, 0, 0, 1)" is accepted, while a wrong label
// is refused.
bool labelIs(const Argument& argument, const char* name)
{
    return argument.label.isEmpty() || argument.label == KString(name);
}

// readCall settles the shape of the text first, then the branches below compare the words and the
// number of arguments with the known notations. out is written only on the paths that return true,
// so a failed attempt leaves the caller's colour alone.
bool readTokens(const KString& text, Color& out)
{
    std::vector<KString> words;
    std::vector<Argument> args;
    bool bracketed = false;
    if (!readCall(text, words, args, bracketed))
        return false;
    const size_t count = args.size();
    // Does not check the index, so the argument count must be tested before it is called.
    auto value = [&args](size_t i) { return float(args[i].value); };
    // Shared by the notations with four fractions, alpha last. It checks the count itself. With
    // hue set, the first number is a fraction of a turn, so 0.500 becomes 180 degrees.
    auto floats = [&](bool hue) {
        if (count != 4)
            return false;
        out = hue ? Color::fromHsv(value(0) * 360, value(1), value(2), value(3))
                  : Color::fromRgbF(value(0), value(1), value(2), value(3));
        return true;
    };
    // Reads four arguments unchecked, as does hsbLabels, so both may be called only once count is
    // known to be 4.
    auto rgbLabels = [&args](const char* first) {
        return labelIs(args[0], first) && labelIs(args[1], "green") && labelIs(args[2], "blue") &&
            labelIs(args[3], "alpha");
    };
    auto hsbLabels = [&args](const char* first) {
        return labelIs(args[0], first) && labelIs(args[1], "saturation") && labelIs(args[2], "brightness") &&
            labelIs(args[3], "alpha");
    };
    int bytes[4] = {0, 0, 0, 255};
    if (bracketed) {
        if (words.size() != 1 || count != 4)
            return false;
        const bool ns = words[0] == KString("NSColor");
        const bool ui = words[0] == KString("UIColor");
        // readCall stored the selector as the label of the first argument. It alone tells whether
        // the numbers are red, green, blue or hue, saturation, brightness.
        const KString& selector = args[0].label;
        if (ns) {
            for (const char* name : {"colorWithSRGBRed", "colorWithDeviceRed", "colorWithCalibratedRed"}) {
                if (selector == KString(name))
                    return rgbLabels(name) && floats(false);
            }
            for (const char* name : {"colorWithDeviceHue", "colorWithCalibratedHue"}) {
                if (selector == KString(name))
                    return hsbLabels(name) && floats(true);
            }
        }
        if (ui) {
            if (selector == KString("colorWithRed"))
                return rgbLabels("colorWithRed") && floats(false);
            if (selector == KString("colorWithHue"))
                return hsbLabels("colorWithHue") && floats(true);
        }
        return false;
    }
    if (words.size() == 2) {
        // new Color(r, g, b) or (r, g, b, a), alpha last.
        if (words[0] != KString("new") || words[1] != KString("Color") || (count != 3 && count != 4) ||
            !byteArguments(args, bytes))
            return false;
        out = fromBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
        return true;
    }
    const KString& head = words[0];
    // The colour numbers are bytes but alpha is a fraction. Only the first three go through
    // byteArguments, which would refuse an alpha such as 0.5.
    if (head == KString("rgb") || head == KString("rgba")) {
        if (count != 3 && count != 4)
            return false;
        const std::vector<Argument> colour(args.begin(), args.begin() + 3);
        if (!byteArguments(colour, bytes))
            return false;
        // Passing the fraction through fromRgbF gives it the same conversion to a byte as alpha
        // gets in the float notations.
        const int alpha = count == 4 ? Color::fromRgbF(0, 0, 0, value(3)).alpha() : 255;
        out = fromBytes(bytes[0], bytes[1], bytes[2], alpha);
        return true;
    }
    if (head == KString("hsl") || head == KString("hsla")) {
        if (count != 3 && count != 4)
            return false;
        // Hue stays in degrees and only the percentages are scaled: "hsl(210, 50%, 40%)" calls
        // fromHsl with 210, 0.5 and 0.4.
        out = Color::fromHsl(value(0), value(1) / 100, value(2) / 100, count == 4 ? value(3) : 1.0f);
        return true;
    }
    if (head == KString("NSColor") || head == KString("UIColor")) {
        if (count != 4)
            return false;
        const KString& first = args[0].label;
        const bool ns = head == KString("NSColor");
        // The first label picks the family, and the device and calibrated spellings belong to
        // NSColor alone. As that label is not empty here, just one of the three rgbLabels calls
        // can match it; what they add is the check of the remaining labels. The whole chain of ||
        // is the condition of the ?: operator.
        if (first == KString("red") || (ns && (first == KString("deviceRed") || first == KString("calibratedRed"))))
            return rgbLabels("red") || rgbLabels("deviceRed") || rgbLabels("calibratedRed") ? floats(false) : false;
        if ((!ns && first == KString("hue")) ||
            (ns && (first == KString("deviceHue") || first == KString("calibratedHue"))))
            return hsbLabels("hue") || hsbLabels("deviceHue") || hsbLabels("calibratedHue") ? floats(true) : false;
        return false;
    }
    if (head == KString("Color.FromRgb")) {
        if (count != 3 || !byteArguments(args, bytes))
            return false;
        out = fromBytes(bytes[0], bytes[1], bytes[2], 255);
        return true;
    }
    if (head == KString("Color.FromArgb") || head == KString("Color.argb")) {
        if (count != 4 || !byteArguments(args, bytes))
            return false;
        // Alpha comes first in these notations but last in fromBytes: 128, 255, 0, 0 is red with
        // alpha 128.
        out = fromBytes(bytes[1], bytes[2], bytes[3], bytes[0]);
        return true;
    }
    // Two notations share this name, and the spelling of the numbers separates them. One fraction
    // is enough to read the whole list as 0 to 1, so "Color.rgb(1.000, 0.000, 0.000)" is full red,
    // whereas "Color.rgb(1, 0, 0)" is bytes and almost black. The float form may carry an alpha;
    // the byte form must have three numbers.
    if (head == KString("Color.rgb")) {
        bool anyFloat = false;
        for (const Argument& a : args)
            anyFloat = anyFloat || a.isFloat;
        if (anyFloat) {
            if (count != 3 && count != 4)
                return false;
            out = Color::fromRgbF(value(0), value(1), value(2), count == 4 ? value(3) : 1.0f);
            return true;
        }
        if (count != 3 || !byteArguments(args, bytes))
            return false;
        out = fromBytes(bytes[0], bytes[1], bytes[2], 255);
        return true;
    }
    if (head == KString("glColor3f") || head == KString("glColor4f")) {
        // The digit in the name fixes the number of arguments. Whole numbers are read as fractions
        // too, so "glColor3f(1, 0, 0)" is full red.
        const size_t want = head == KString("glColor3f") ? 3 : 4;
        if (count != want)
            return false;
        out = Color::fromRgbF(value(0), value(1), value(2), count == 4 ? value(3) : 1.0f);
        return true;
    }
    if (head == KString("CGColorCreateGenericRGB"))
        return floats(false);
    return false;
}

} // namespace

// The fractions come from the stored bytes, so a channel of 128 is written as 0.502 in the float
// notations.
KString Color::toCode(int kind) const
{
    return writeCode(*this, redF(), greenF(), blueF(), alphaF(), kind);
}

// Hands over the caller's own fractions beside the rounded colour, so the float notations print
// them without the detour through bytes.
KString Color::toCode(float red, float green, float blue, float alpha, int kind)
{
    return writeCode(fromRgbF(red, green, blue, alpha), red, green, blue, alpha, kind);
}

Color Color::fromCode(const KString& input, bool* ok)
{
    const KString text = input.trimmed();
    Color result;
    bool recognised = false;
    const int length = text.length();
    // The length alone does not prove that the text is bare hexadecimal. When a character does not
    // fit, readHex fails and the forms below still get their turn. Eight digits are read with
    // alpha last.
    if (length == 6 || length == 8) {
        recognised = readHex(text, 0, length, false, result);
    }
    // In this chain "#" takes alpha last, while "0x" and the XML colour take it first:
    // "0x80ff0000" is red with alpha 128.
    if (!recognised && length > 0 && text.at(0) == u'#') {
        recognised = readHex(text, 1, length, false, result);
    } else if (!recognised && length == 10 && text.at(0) == u'0' && (text.at(1) == u'x')) {
        recognised = readHex(text, 2, length, true, result);
    } else if (!recognised && text.startsWith(KString("<color"))) {
        // Only the text between the first '>' and the next '<' matters, so the name attribute can
        // be anything without a '>'. If either mark is missing, close stays at -1 and the test
        // below fails.
        const int open = text.indexOf(u'>');
        const int close = open < 0 ? -1 : text.indexOf(u'<', open + 1);
        if (close > open) {
            const KString inner = text.mid(open + 1, close - open - 1).trimmed();
            if (inner.length() > 0 && inner.at(0) == u'#')
                recognised = readHex(inner, 1, inner.length(), true, result);
        }
    }
    // Also runs after a failed attempt at one of the hexadecimal forms. result is still untouched
    // then, as readHex writes its output only on success.
    if (!recognised && length > 0)
        recognised = readTokens(text, result);
    if (ok)
        *ok = recognised;
    return recognised ? result : Color();
}
