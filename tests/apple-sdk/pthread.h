// POSIX threads with Apple's extension, for the declared surface of tests/apple-sdk (see README.md
// there): the system's own <pthread.h> and pthread_setname_np as the pthread_setname_np(3) manual
// page of macOS's libpthread gives it, naming the calling thread only. The C library here
// declares a two-argument function of that name among its extensions; it is declared under
// another name so that only Apple's form is seen.
#pragma once

#define pthread_setname_np pthread_setname_np_of_this_c_library
#include_next <pthread.h>
#undef pthread_setname_np

extern "C" int pthread_setname_np(const char* name);
