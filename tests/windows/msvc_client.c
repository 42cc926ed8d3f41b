/* A host built the way MSVC builds it (the Microsoft ABI, no C runtime at
 * all), linked against zqpsd.lib: its decorated __stdcall references must
 * bind to the DLL's plain names. The exit code is 0 when every call answers
 * as it should. */
__declspec(dllimport) int __stdcall ZqPsdLoad_GetVersion(void);
__declspec(dllimport) int __stdcall ZqPsd_GetVersion(void);
__declspec(dllimport) int __stdcall ZqPsdLoad_Open(const char* fileName, unsigned maxSize,
                                                   const void* reserved);
__declspec(dllimport) int __stdcall ZqPsdLoad_GetLayerCount(void);
__declspec(dllimport) int __stdcall ZqPsdSave_Close(void);

int __stdcall ClientStart(void)
{
    if (ZqPsdLoad_GetVersion() != 104 || ZqPsd_GetVersion() != 104) return 1;
    if (ZqPsdLoad_Open("no such document.psd", 30000, 0) != 100) return 2;
    if (ZqPsdLoad_GetLayerCount() != 309 || ZqPsdSave_Close() != 309) return 3;
    return 0;
}
