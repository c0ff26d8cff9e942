// Export marking for the plug-ins' entry points. On Windows the .def file
// of each plug-in names the exports and their ordinals; on Linux every
// other symbol is hidden, so only these are visible.
#ifndef FRAME_EXPORTS_H_
#define FRAME_EXPORTS_H_

#if defined(_WIN32)
#define FRAME_EXPORT
#else
#define FRAME_EXPORT __attribute__((visibility("default")))
#endif

#endif  // FRAME_EXPORTS_H_
