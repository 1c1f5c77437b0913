// Apple's extended locales, for the declared surface of tests/apple-sdk (see README.md there):
// macOS declares POSIX's per-thread locales (locale_t, newlocale, uselocale, freelocale and the
// LC_*_MASK values) in <xlocale.h>, as the xlocale(3), newlocale(3) and uselocale(3) manual
// pages of macOS give them. The C library here declares the same names, of the same forms, in
// its <locale.h>, which stands in for them.
#pragma once

#include <locale.h>
