# Writes OUT, a C++ source defining SYM (the bytes of IN, zero-terminated) and SYM_size.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," body "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nextern const char ${SYM}[];\nextern const std::size_t ${SYM}_size;\nconst char ${SYM}[] = {${body}0x00};\nconst std::size_t ${SYM}_size = ${size};\n")
