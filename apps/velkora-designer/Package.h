// The package as a design host sees it: libvelkora loaded with dlopen and
// its C entries looked up by name.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace VelkoraDesigner {

class EPackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library and resolves every entry the host uses; raises
// EPackageError naming the library and the missing entry. Unloads on
// destruction.
class TPackage {
public:
    explicit TPackage(const std::string& path);
    ~TPackage();
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    void (*Initialize)() = nullptr;
    void (*Finalize)() = nullptr;
    void (*Velkmap_Register)() = nullptr;
    void (*UDESCryp_Register)() = nullptr;
    const char* (*Version)() = nullptr;
    int (*PaletteCount)() = nullptr;
    const char* (*PaletteEntry)(int) = nullptr;
    void* (*CreateComponent)(const char*, char*, std::size_t) = nullptr;
    void (*DestroyComponent)(void*) = nullptr;
    int (*SetProperty)(void*, const char*, const char*, char*, std::size_t) = nullptr;
    const char* (*GetProperty)(void*, const char*) = nullptr;
    void* (*ReadForm)(const char*, char*, std::size_t) = nullptr;
    int (*WriteForm)(void*, const char*, char*, std::size_t) = nullptr;

private:
    void* handle_ = nullptr;
};

}  // namespace VelkoraDesigner
