// Printing registry objects and items to the agent log: the operations
// behind the print functions of the C interface. Each builds texts and may
// throw std::bad_alloc, after which it prints nothing more.
#pragma once

#include <cstdio>

#include "tavcommon.h"

namespace tav {

// The object's name and path, then each item when with_items holds. An item
// of a record in one block reads no byte past its reservation in the data
// area (none when the reservation lies outside it).
void print_object(FILE *stream, RegistryObject &object, bool with_items);
// The item's name, type, state and access, then its value.
void print_item(FILE *stream, RegistryItem &item);
// The value at value as the item's type shows it.
void print_value(FILE *stream, const void *value, const RegistryItem &item);

}  // namespace tav
