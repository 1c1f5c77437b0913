// The Mach calls vistrel's rotation makes, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Mach kernel interface as documented in the "Mach Message Call"
// chapter of the Mach 3 kernel interface reference (mach_msg, its send options and timeout in
// milliseconds, MACH_MSG_TIMEOUT_NONE) and Apple's Kernel documentation pages "mach_msg_header_t",
// "mach_port_t", "mach_task_self()" and "mach_port_deallocate".
#pragma once

#include <stdint.h>

extern "C" {

typedef unsigned int natural_t;
typedef int integer_t;
typedef int kern_return_t;
typedef natural_t mach_port_name_t;
typedef mach_port_name_t mach_port_t;
typedef mach_port_t ipc_space_t;

#define KERN_SUCCESS 0
#define MACH_PORT_NULL 0

typedef unsigned int mach_msg_bits_t;
typedef natural_t mach_msg_size_t;
typedef integer_t mach_msg_id_t;
typedef integer_t mach_msg_option_t;
typedef natural_t mach_msg_timeout_t;
typedef kern_return_t mach_msg_return_t;

struct mach_msg_header_t {
  mach_msg_bits_t msgh_bits;
  mach_msg_size_t msgh_size;
  mach_port_t msgh_remote_port;
  mach_port_t msgh_local_port;
  mach_port_name_t msgh_voucher_port;
  mach_msg_id_t msgh_id;
};

#define MACH_MSG_SUCCESS 0x00000000
#define MACH_SEND_MSG 0x00000001
#define MACH_SEND_TIMEOUT 0x00000010
#define MACH_MSG_TIMEOUT_NONE ((mach_msg_timeout_t)0)
#define MACH_SEND_TIMED_OUT 0x10000004

mach_msg_return_t mach_msg(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                           mach_msg_size_t rcv_size, mach_port_name_t rcv_name,
                           mach_msg_timeout_t timeout, mach_port_name_t notify);

mach_port_t mach_task_self(void);
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);

}  // extern "C"
