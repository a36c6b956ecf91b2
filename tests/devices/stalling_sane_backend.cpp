// A SANE backend for tests, named "vantrelstall", that is SANE's test backend with one fault of
// real drivers added: after a read that failed, sane_cancel never returns (a reader thread that
// cannot be joined). Every other call goes to the test backend as it is, so the device, its
// options and its test.conf settings are the test scanner's.
//
// SANE's dll backend loads it from LD_LIBRARY_PATH when dll.conf names it.

#include <sane/sane.h>

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace {

template <typename Function>
Function testBackend(const char* name) {
    static void* library = dlopen(VANTREL_SANE_TEST_BACKEND, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

#define FORWARD(name, ...)                                                                         \
    static const auto forward = testBackend<decltype(&sane_##name)>("sane_test_" #name);           \
    return forward ? forward(__VA_ARGS__) : SANE_STATUS_INVAL

std::atomic<bool> readFailed{false};

} // namespace

extern "C" {

SANE_Status sane_vantrelstall_init(SANE_Int* version, SANE_Auth_Callback authorize) {
    FORWARD(init, version, authorize);
}

void sane_vantrelstall_exit() {
    if (const auto forward = testBackend<decltype(&sane_exit)>("sane_test_exit")) {
        forward();
    }
}

SANE_Status sane_vantrelstall_get_devices(const SANE_Device*** list, SANE_Bool localOnly) {
    FORWARD(get_devices, list, localOnly);
}

SANE_Status sane_vantrelstall_open(SANE_String_Const name, SANE_Handle* handle) {
    FORWARD(open, name, handle);
}

void sane_vantrelstall_close(SANE_Handle handle) {
    if (const auto forward = testBackend<decltype(&sane_close)>("sane_test_close")) {
        forward(handle);
    }
}

const SANE_Option_Descriptor* sane_vantrelstall_get_option_descriptor(SANE_Handle handle,
                                                                      SANE_Int option) {
    const auto forward =
        testBackend<decltype(&sane_get_option_descriptor)>("sane_test_get_option_descriptor");
    return forward ? forward(handle, option) : nullptr;
}

SANE_Status sane_vantrelstall_control_option(SANE_Handle handle, SANE_Int option,
                                             SANE_Action action, void* value, SANE_Int* info) {
    FORWARD(control_option, handle, option, action, value, info);
}

SANE_Status sane_vantrelstall_get_parameters(SANE_Handle handle, SANE_Parameters* parameters) {
    FORWARD(get_parameters, handle, parameters);
}

SANE_Status sane_vantrelstall_start(SANE_Handle handle) {
    readFailed = false;
    FORWARD(start, handle);
}

SANE_Status sane_vantrelstall_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                                   SANE_Int* length) {
    static const auto forward = testBackend<decltype(&sane_read)>("sane_test_read");
    const SANE_Status status =
        forward ? forward(handle, data, maxLength, length) : SANE_STATUS_INVAL;
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF) {
        readFailed = true;
    }
    return status;
}

void sane_vantrelstall_cancel(SANE_Handle handle) {
    while (readFailed) {
        pause(); // only SIGKILL ends this
    }
    if (const auto forward = testBackend<decltype(&sane_cancel)>("sane_test_cancel")) {
        forward(handle);
    }
}

SANE_Status sane_vantrelstall_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    FORWARD(set_io_mode, handle, nonBlocking);
}

SANE_Status sane_vantrelstall_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    FORWARD(get_select_fd, handle, fd);
}

} // extern "C"
