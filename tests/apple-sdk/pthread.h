// POSIX threads with Apple's variant, for the declared surface of tests/apple-sdk (see README.md
// there): the system's own <pthread.h>, with pthread_setname_np as the pthread_setname_np(3)
// manual page of macOS declares it (it names the calling thread only). The build machine's own
// declaration, which takes a thread as well, is set aside under another name.
#pragma once

#define pthread_setname_np pthread_setname_np_of_another_system
#include_next <pthread.h>
#undef pthread_setname_np

extern "C" int pthread_setname_np(const char* name);
