/* Export and calling-convention macros shared by the public headers. */
#ifndef ABIC_ABIC_EXPORT_H
#define ABIC_ABIC_EXPORT_H

/* Every exported entry uses the C calling convention (__cdecl on 32-bit
 * Windows): the caller pops the arguments, and the names in the DLL's export
 * table are the plain names, with no decoration. */
#if defined(_WIN32)
#define ABIC_CALL __cdecl
#if defined(ABIC_BUILDING_LIBRARY)
#define ABIC_API __declspec(dllexport)
#elif defined(ABIC_STATIC)
#define ABIC_API
#else
#define ABIC_API __declspec(dllimport)
#endif
#else
#define ABIC_CALL
#if defined(ABIC_BUILDING_LIBRARY) && defined(__GNUC__)
#define ABIC_API __attribute__((visibility("default")))
#else
#define ABIC_API
#endif
#endif

#endif /* ABIC_ABIC_EXPORT_H */
