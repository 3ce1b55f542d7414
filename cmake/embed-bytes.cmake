# Writes a C++ source that holds a file's bytes as an array, for a program that carries the
# file inside itself. Run as: cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=kName
#   -DHEADER=path/of/declaration.h -P embed-bytes.cmake
# The header declares `extern const unsigned char NAME[]; extern const size_t NAMESize;`.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "// Made by cmake/embed-bytes.cmake from ${INPUT}.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace kelvane {\n"
  "const unsigned char ${NAME}[] = {${bytes}};\n"
  "const size_t ${NAME}Size = sizeof(${NAME});\n"
  "}  // namespace kelvane\n")
