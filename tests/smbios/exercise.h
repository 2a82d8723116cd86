// Runs every walker, lookup and inventory over the loaded table and checks
// what must hold for any table: texts end inside their fields, tables are
// filled from slot 0 within their size. Shared by the malformed-table tests
// and the fuzz target; aborts on a broken rule.
#pragma once

namespace smbtest {

void exercise_every_reader();

}  // namespace smbtest
