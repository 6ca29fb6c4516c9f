// A plug-in library that names no functions.
extern "C" __attribute__((visibility("default"))) int PluginVersion() { return 2; }
