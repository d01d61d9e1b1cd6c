#pragma once

class MetaObject;

// The meta-object of T, the class of a row of the built-in component types'
// table (runtime/registry/builtin_component_types.def): made once, on first
// use (from any thread), with the row's meta-object name, deriving from the
// class of the row its base names; build adds the members. A class's
// staticMetaObject returns it, so the name is written in the row alone. The
// table defines it for the class of every row, so a class reaches its row
// without including the table.
template <class T>
MetaObject* rowMetaObject(void (*build)(MetaObject*));
