#pragma once

// A native model for the benches: rows made on demand by the subclass's
// makeRow, counted as they are made. The subclass gives the class record.

#include "vm/models/system_model.h"

#include <cstdint>

class BenchRowModel : public SystemModel {
public:
    int32_t count() const override { return rows; }
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override
    {
        if (index < 0 || index >= rows)
            return nullptr;
        ++created;
        Object* row = makeRow(index);
        if (init)
            init(row);
        return row;
    }
    void addNotifier(Notifier*) override { }
    void removeNotifier(Notifier*) override { }

    int32_t rows = 0;
    mutable int64_t created = 0;

protected:
    virtual Object* makeRow(int32_t index) const = 0;
};
