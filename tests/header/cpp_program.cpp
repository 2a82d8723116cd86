// The public header in a C++ program: records, codes and calls as a C++ agent sees them.
#include "tavcommon.h"

#include <cstdlib>
#include <type_traits>

static_assert(std::is_standard_layout_v<RegistryObject>);
static_assert(sizeof(SetRequest) == 296);
static_assert(MAIL_COMPOUND_TRAP == 27);

int main() {
    char text[] = "a/b/c";
    return path_end(text, 1) == text + 2 ? EXIT_SUCCESS : EXIT_FAILURE;
}
