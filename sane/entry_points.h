// The backend's SANE entry points under its own prefix, as the dll meta-backend looks them up;
// the library exports the standard's plain names (sane_init, ...) for the same functions.
#pragma once

#include <sane/sane.h>

extern "C" {
SANE_Status sane_wren_init(SANE_Int* version, SANE_Auth_Callback authorize);
void sane_wren_exit(void);
SANE_Status sane_wren_get_devices(const SANE_Device*** list, SANE_Bool localOnly);
SANE_Status sane_wren_open(SANE_String_Const name, SANE_Handle* handle);
void sane_wren_close(SANE_Handle handle);
const SANE_Option_Descriptor* sane_wren_get_option_descriptor(SANE_Handle handle, SANE_Int option);
SANE_Status sane_wren_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                     void* value, SANE_Int* info);
SANE_Status sane_wren_get_parameters(SANE_Handle handle, SANE_Parameters* params);
SANE_Status sane_wren_start(SANE_Handle handle);
SANE_Status sane_wren_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                           SANE_Int* length);
// Safe in a signal handler and from another thread.
void sane_wren_cancel(SANE_Handle handle);
SANE_Status sane_wren_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking);
SANE_Status sane_wren_get_select_fd(SANE_Handle handle, SANE_Int* fd);
SANE_String_Const sane_wren_strstatus(SANE_Status status);
}
