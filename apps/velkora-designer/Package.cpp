// Loading libvelkora and resolving its entries.
#include "Package.h"

#include <dlfcn.h>

namespace VelkoraDesigner {

namespace {

// Opens the library and fills the public entry pointers by name. Resolve casts the address found
// to the type of the pointer it is given, so the declarations in the class must match the
// library's signatures: nothing checks them. The first name not found ends the constructor with an
// exception. The pointers hold only while the object lives, since its destructor closes the
// library.
template <class F>
void Resolve(void* handle, const std::string& library, const char* name, F& entry) {
    void* p = ::dlsym(handle, name);
    if (p == nullptr) throw EPackageError(library + " has no entry " + name);
    entry = reinterpret_cast<F>(p);
}

}  // namespace

TPackage::TPackage(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw EPackageError("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    // A constructor that throws gets no destructor call, so the handle is closed here.
    try {
        Resolve(handle_, path, "Initialize", Initialize);
        Resolve(handle_, path, "Finalize", Finalize);
        Resolve(handle_, path, "Velkmap_Register", Velkmap_Register);
        Resolve(handle_, path, "UDESCryp_Register", UDESCryp_Register);
        Resolve(handle_, path, "Velkora_Version", Version);
        Resolve(handle_, path, "Velkora_PaletteCount", PaletteCount);
        Resolve(handle_, path, "Velkora_PaletteEntry", PaletteEntry);
        Resolve(handle_, path, "Velkora_CreateComponent", CreateComponent);
        Resolve(handle_, path, "Velkora_DestroyComponent", DestroyComponent);
        Resolve(handle_, path, "Velkora_SetProperty", SetProperty);
        Resolve(handle_, path, "Velkora_GetProperty", GetProperty);
        Resolve(handle_, path, "Velkora_ReadForm", ReadForm);
        Resolve(handle_, path, "Velkora_WriteForm", WriteForm);
    } catch (...) {
        ::dlclose(handle_);
        throw;
    }
}

TPackage::~TPackage() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace VelkoraDesigner
