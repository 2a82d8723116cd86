# Writes the program that holds every function of the export map to the
# header's TAV_NOEXCEPT: one static assertion per name, into the template.
#   cmake -DMAP=... -DTEMPLATE=... -DOUTPUT=... -P noexcept_check.cmake
file(STRINGS ${MAP} export_lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*;")
set(noexcept_checks "")
foreach(line IN LISTS export_lines)
  string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" name "${line}")
  string(APPEND noexcept_checks
    "static_assert(lets_nothing_out<decltype(&${name})>, \"${name} is not declared TAV_NOEXCEPT\");\n")
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
