// The package Velkora: its entries for a host that loads libvelkora with
// dlopen, with C linkage. A host calls Initialize after loading, a design
// host then the two Register entries, and Finalize before unloading.
#pragma once

#include <stddef.h>

#define VELKORA_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the unit table; a unit without start-up or shut-down work has
// null entries.
typedef struct TVelkoraUnitEntry {
    const char* Name;
    void (*Init)(void);
    void (*FInit)(void);
} TVelkoraUnitEntry;

typedef struct TVelkoraPackageInfo {
    int UnitCount;
    const TVelkoraUnitEntry* Units;  // in initialisation order
} TVelkoraPackageInfo;

// Runs the units' start-up in table order; the crypt engine is reset here,
// before any hash. Calling it again starts nothing twice.
VELKORA_EXPORT void Initialize(void);
// Runs the shut-down in reverse order; the units only count back.
VELKORA_EXPORT void Finalize(void);
VELKORA_EXPORT const TVelkoraPackageInfo* GetPackageInfoTable(void);

// The units' Register procedures: TVelkMap on the palette page "Velkora",
// TDESCrypt on "Samples". Nothing in the package calls them.
VELKORA_EXPORT void Velkmap_Register(void);
VELKORA_EXPORT void UDESCryp_Register(void);

// "1.0.0.0".
VELKORA_EXPORT const char* Velkora_Version(void);

// The design host's view of the package. Texts returned stay valid until
// the next call of the same function. Functions returning int give 1 on
// success and 0 on failure, with the message in error (cut to errorSize).
VELKORA_EXPORT int Velkora_PaletteCount(void);
VELKORA_EXPORT const char* Velkora_PaletteEntry(int index);  // "Page: TClass"
VELKORA_EXPORT void* Velkora_CreateComponent(const char* className, char* error, size_t errorSize);
VELKORA_EXPORT void Velkora_DestroyComponent(void* component);
// value: JSON text of the value ("true", "8080", "\"./tiles\"").
VELKORA_EXPORT int Velkora_SetProperty(void* component, const char* name, const char* value,
                                       char* error, size_t errorSize);
// The property's value as JSON text, or null when there is no such property.
VELKORA_EXPORT const char* Velkora_GetProperty(void* component, const char* name);
VELKORA_EXPORT void* Velkora_ReadForm(const char* path, char* error, size_t errorSize);
VELKORA_EXPORT int Velkora_WriteForm(void* component, const char* path, char* error,
                                     size_t errorSize);

#ifdef __cplusplus
}
#endif
