// A Windows host of zqpsd.dll: loads it at run time the way applications do,
// finds every export by name and by ordinal, writes and reads back a layered
// document, takes the progress messages from a message-only window and checks
// the file sharing between readers and writers with real Win32 handles.
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using GetVersionFn = int32_t(ZQPSD_CALL*)();
using LoadOpenFn = int32_t(ZQPSD_CALL*)(const char*, uint32_t, const void*);
using LoadCloseFn = void(ZQPSD_CALL*)();
using GetLayerCountFn = int32_t(ZQPSD_CALL*)();
using GetImageInfoFn = int32_t(ZQPSD_CALL*)(PsdLayerInfo*);
using GetImageFn = int32_t(ZQPSD_CALL*)(int32_t, void*, uint32_t, RECT*);
using UnderScanFn = void(ZQPSD_CALL*)(void*, RECT*, const RECT*);
using MinimizeFn = void(ZQPSD_CALL*)(void*, RECT*);
using SaveOpenFn = int32_t(ZQPSD_CALL*)(const char*, int32_t, const PsdSaveOptions*);
using SaveCloseFn = int32_t(ZQPSD_CALL*)();
using SetImageFn = int32_t(ZQPSD_CALL*)(const void*, int32_t, int32_t);
using SetLayerFn = int32_t(ZQPSD_CALL*)(const void*, const PsdLayerInfo*);

// One row per exported name, so a function with two names has two rows with different ordinals.
struct Export {
    int ordinal;
    const char* name;
    int sameAs;  // ordinal of the function this name shares, or 0
};

// Every row of cmake/ZqPsdExports.cmake.
constexpr Export kExports[] = {
#include "dll_exports.inc"
};
// Taken from the final row, so the table must end with its highest ordinal. The export test uses
// it to check that the next ordinal is free.
constexpr int kLastOrdinal = kExports[std::size(kExports) - 1].ordinal;

// GetProcAddress reads its second argument as an ordinal when everything above the low 16 bits is
// zero. Widening through uintptr_t first makes the integer as wide as a pointer.
FARPROC ByOrdinal(HMODULE dll, int ordinal)
{
    return GetProcAddress(dll, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal)));
}

// The DLL, loaded once for the whole program, with every function resolved
// by ordinal, which is how the oldest hosts bind to it.
class Dll {
public:
    // A failed load leaves module_ null and throws nothing, so the tests assert on Module() before
    // they call into the DLL.
    Dll() : module_(LoadLibraryA("zqpsd.dll")) {}
    ~Dll()
    {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // A copy would free the same module a second time in its destructor.
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    HMODULE Module() const { return module_; }

    // Fn has to match the signature and calling convention of the function behind the ordinal, as
    // nothing checks it here. An ordinal that is not found comes back as a null pointer, and the
    // step through void* avoids warnings about casts between unlike function types.
    template <typename Fn>
    Fn Get(int ordinal) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(ByOrdinal(module_, ordinal)));
    }

private:
    HMODULE module_;
};

// The local static loads the DLL on the first call and frees it at program exit, so function
// pointers taken from it stay valid through all tests.
Dll& TheDll()
{
    static Dll dll;
    return dll;
}

// Creating an Api looks up every member at once through its initializer. A missing export shows
// only as a null member, so test the pointers before calling them.
struct Api {
    GetVersionFn getVersion = TheDll().Get<GetVersionFn>(1);
    LoadOpenFn loadOpen = TheDll().Get<LoadOpenFn>(2);
    LoadCloseFn loadClose = TheDll().Get<LoadCloseFn>(3);
    GetLayerCountFn getLayerCount = TheDll().Get<GetLayerCountFn>(4);
    GetImageInfoFn getImageInfo = TheDll().Get<GetImageInfoFn>(5);
    GetImageFn getImage = TheDll().Get<GetImageFn>(6);
    UnderScanFn underScan = TheDll().Get<UnderScanFn>(10);
    MinimizeFn minimize = TheDll().Get<MinimizeFn>(11);
    SaveOpenFn saveOpen = TheDll().Get<SaveOpenFn>(12);
    SaveCloseFn saveClose = TheDll().Get<SaveCloseFn>(13);
    SetImageFn setImage = TheDll().Get<SetImageFn>(14);
    SetLayerFn setLayer = TheDll().Get<SetLayerFn>(15);

    // The reading and writing functions, which the document tests use.
    bool HasDocumentFunctions() const
    {
        return getVersion && loadOpen && loadClose && getLayerCount && getImageInfo && getImage &&
               saveOpen && saveClose && setImage && setLayer;
    }
};

// Only builds a name and creates no file. The process id keeps test programs running at the same
// time apart, and GetTempPathA ends its result with a backslash, so the name can follow directly.
std::string TempPath(const char* name)
{
    char dir[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, dir);
    EXPECT_GT(length, 0u);
    return std::string(dir, length) + "zqpsd-host-" + std::to_string(GetCurrentProcessId()) + "-" +
           name;
}

// A receiver for the progress messages that has no visible window at all.
class MessageWindow {
public:
    MessageWindow()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        // The result is not looked at because a second MessageWindow in the same process finds the
        // class already registered, and the window can still be created from it.
        RegisterClassA(&wc);
        // HWND_MESSAGE as parent makes a message-only window: it is never shown and gets no
        // broadcasts, but messages posted to it are queued as usual.
        window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    }
    ~MessageWindow()
    {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Handle() const { return window_; }

    // Every message waiting for the window, in the order they were posted.
    std::vector<MSG> Drain() const
    {
        // PeekMessageA returns at once when nothing is left, where GetMessageA would wait.
        // Filtering by window_ leaves the messages of other windows in the thread's queue.
        std::vector<MSG> messages;
        MSG msg;
        while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) messages.push_back(msg);
        return messages;
    }

private:
    static constexpr const char* kClassName = "ZqPsdHostProgress";
    HWND window_ = nullptr;
};

// The pixels are rows of 4-byte pixels without padding, and their number follows from info.bounds.
struct TestLayer {
    PsdLayerInfo info{};
    std::vector<std::uint8_t> pixels;
};

// Each pixel different, with alpha running through 0..255 so that the
// transparency channel is exercised.
TestLayer MakeLayer(const char* name, RECT bounds, int seed)
{
    TestLayer layer;
    layer.info.groupId = -1;
    layer.info.bounds = bounds;
    std::snprintf(layer.info.name, sizeof layer.info.name, "%s", name);
    layer.info.visible = 1;
    // The blend mode is a four-character key, set one character at a time without a terminator.
    layer.info.blendMode[0] = 'n';
    layer.info.blendMode[1] = 'o';
    layer.info.blendMode[2] = 'r';
    layer.info.blendMode[3] = 'm';
    // Seeds 1 to 3 give 201 to 203, so a mix-up of layers shows in the opacity as well. A seed
    // above 55 would exceed 255.
    layer.info.opacity = 200 + seed;
    // Right and bottom are exclusive and left may be negative: {-2, 1, 4, 9} is 6 wide and 8 high,
    // which makes 192 bytes.
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    layer.pixels.resize(static_cast<std::size_t>(4 * width * height));
    for (std::size_t i = 0; i < layer.pixels.size(); ++i) {
        // The cast keeps the low 8 bits. For seed 1, byte 5 is 5 * 8 + 1 * 13 + 1 = 54.
        layer.pixels[i] = static_cast<std::uint8_t>(i * (7 + seed) + (i >> 2) * 13 + seed);
    }
    return layer;
}

TEST(DllExports, EveryNameAndOrdinalResolvesAndPairsShareOneFunction)
{
    HMODULE dll = TheDll().Module();
    ASSERT_NE(dll, nullptr) << "zqpsd.dll not found";
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        const FARPROC byName = GetProcAddress(dll, e.name);
        const FARPROC byOrdinal = ByOrdinal(dll, e.ordinal);
        ASSERT_NE(byName, nullptr);
        // Equal addresses show that the name and the ordinal in the row belong to the same export,
        // not merely that both exist.
        EXPECT_EQ(byName, byOrdinal);
        if (e.sameAs != 0) {
            EXPECT_EQ(byOrdinal, ByOrdinal(dll, e.sameAs));
        }
    }
    // Decorated __stdcall names are not exported.
    EXPECT_EQ(GetProcAddress(dll, "ZqPsdLoad_Open@12"), nullptr);
    // The @12 is the __stdcall suffix for 12 bytes of arguments, three of 4 bytes each. Hosts that
    // look names up at run time ask for the plain form.
    EXPECT_EQ(GetProcAddress(dll, "_ZqPsdLoad_Open@12"), nullptr);
    // An export added after the last row without a row of its own would be found here.
    EXPECT_EQ(ByOrdinal(dll, kLastOrdinal + 1), nullptr);
}

TEST(DllExports, BothVersionNamesAnswer104)
{
    ASSERT_NE(TheDll().Module(), nullptr);
    EXPECT_EQ(TheDll().Get<GetVersionFn>(1)(), 104);
    EXPECT_EQ(TheDll().Get<GetVersionFn>(9)(), 104);
}

TEST(DllExports, UtilitiesCutTheImageInPlace)
{
    ASSERT_NE(TheDll().Module(), nullptr);
    Api api;
    ASSERT_TRUE(api.underScan != nullptr && api.minimize != nullptr);
    // A 4 x 2 image at (-2, 0), cut to the canvas from x = 0: the right half
    // remains.
    std::vector<std::uint32_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
    // RECT holds left, top, right, bottom with the last two exclusive, so this is 4 wide and 2
    // high, and its first two columns lie outside the clip.
    RECT rect{-2, 0, 2, 2};
    const RECT clip{0, 0, 10, 10};
    api.underScan(pixels.data(), &rect, &clip);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 2);
    // The kept pixels are packed to the front with the new width of 2 as row length: 3, 4 from the
    // first row, then 7, 8 from the second.
    EXPECT_EQ(pixels[0], 3u);
    EXPECT_EQ(pixels[1], 4u);
    EXPECT_EQ(pixels[2], 7u);
    EXPECT_EQ(pixels[3], 8u);

    // A 3 x 3 image whose only content is the lower-right 2 x 2 block.
    std::vector<std::uint32_t> trimmed(9, 0);
    // Indexes 4, 5, 7 and 8 are columns 1 and 2 of rows 1 and 2. Only the top byte is set, so the
    // block must count as content although its colour bytes are zero.
    trimmed[4] = trimmed[5] = trimmed[7] = trimmed[8] = 0xFF000000u;
    RECT box{10, 20, 13, 23};
    api.minimize(trimmed.data(), &box);
    // The empty first column and row move left from 10 to 11 and top from 20 to 21, while right
    // and bottom stay.
    EXPECT_EQ(box.left, 11);
    EXPECT_EQ(box.top, 21);
    EXPECT_EQ(box.right, 13);
    EXPECT_EQ(box.bottom, 23);
}

// The load and save calls take no handle, so the open document is state inside the DLL that
// outlives a single test. Closing it after each test keeps one test from affecting the next.
class DllDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(TheDll().Module(), nullptr);
        ASSERT_TRUE(api_.HasDocumentFunctions());
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, hence the null check. Closing
        // comes before deleting because an open file can refuse deletion. Tests that opened
        // nothing, or closed it themselves, reach this call as well.
        if (api_.loadClose != nullptr) api_.loadClose();
        DeleteFileA(path_.c_str());
    }

    Api api_;
    // The test's own name gives each test a separate file. The fixture is built while its test is
    // current, so current_test_info() is set by then.
    std::string path_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DllDocument, ThreeLayersWriteWithProgressAndReadBackExactly)
{
    MessageWindow receiver;
    ASSERT_NE(receiver.Handle(), nullptr);
    // Numbers from WM_APP upwards are left to applications, so no system message can be mistaken
    // for this one.
    constexpr UINT kMessage = WM_APP + 5;
    constexpr std::uint32_t kWParam = 0xC0FFEEu;

    const int width = 9;
    const int height = 7;
    std::vector<std::uint8_t> composite(4 * width * height);
    for (std::size_t i = 0; i < composite.size(); ++i) {
        // Alpha is opaque throughout, and the colour bytes climb by 5 and wrap: byte 60 is 300 -
        // 256 = 44.
        composite[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 5);
    }
    // The middle layer starts left of the 9 x 7 canvas and ends below it, so the comparison later
    // also covers pixels outside the canvas.
    const std::array<TestLayer, 3> layers{
        MakeLayer("bottom", RECT{0, 0, 9, 7}, 1),
        MakeLayer("middle", RECT{-2, 1, 4, 9}, 2),
        MakeLayer("top", RECT{5, 2, 8, 3}, 3),
    };

    PsdSaveOptions options{};
    // Window handles have only 32 significant bits, even in 64-bit processes, so the cast loses
    // nothing.
    options.hwnd = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(receiver.Handle()));
    options.message = kMessage;
    options.wParam = kWParam;
    options.flags = ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;
    ASSERT_EQ(api_.saveOpen(path_.c_str(), 0, &options), 0);
    ASSERT_EQ(api_.setImage(composite.data(), width, height), 0);
    // The order of these calls becomes the layer index on reading: the first layer set is read
    // back as index 0.
    for (const TestLayer& layer : layers)
        ASSERT_EQ(api_.setLayer(layer.pixels.data(), &layer.info), 0);
    ASSERT_EQ(api_.saveClose(), 0);

    // The messages were posted to this thread's queue during the save and wait there, so no
    // message loop has to run alongside it.
    const std::vector<MSG> messages = receiver.Drain();
    ASSERT_EQ(messages.size(), 3u);
    // One message per layer with the share done, rounded down: 100 / 3 = 33, 200 / 3 = 66, 300 / 3
    // = 100.
    const std::array<LPARAM, 3> percent{33, 66, 100};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].message, kMessage);
        EXPECT_EQ(messages[i].wParam, static_cast<WPARAM>(kWParam));
        EXPECT_EQ(messages[i].lParam, percent[i]);
    }

    ASSERT_EQ(api_.loadOpen(path_.c_str(), 30000, nullptr), 0);
    ASSERT_EQ(api_.getLayerCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TestLayer& layer = layers[static_cast<std::size_t>(i)];
        PsdLayerInfo info{};
        // The index is an input: it chooses the layer whose description fills the rest of the
        // structure.
        info.index = i;
        ASSERT_EQ(api_.getImageInfo(&info), 0);
        EXPECT_STREQ(info.name, layer.info.name);
        EXPECT_EQ(info.opacity, layer.info.opacity);
        EXPECT_EQ(info.bounds.left, layer.info.bounds.left);
        EXPECT_EQ(info.bounds.bottom, layer.info.bounds.bottom);
        std::vector<std::uint8_t> pixels(layer.pixels.size());
        RECT rect{};
        ASSERT_EQ(api_.getImage(i, pixels.data(), static_cast<uint32_t>(pixels.size()), &rect), 0);
        EXPECT_EQ(pixels, layer.pixels);
    }
    std::vector<std::uint8_t> merged(composite.size());
    RECT rect{};
    // Index -1 stands for the merged image, whose rectangle starts at the origin, so right and
    // bottom equal the canvas size.
    ASSERT_EQ(api_.getImage(-1, merged.data(), static_cast<uint32_t>(merged.size()), &rect), 0);
    EXPECT_EQ(rect.right, width);
    EXPECT_EQ(rect.bottom, height);
    EXPECT_EQ(merged, composite);
}

TEST_F(DllDocument, NoProgressWindowMeansNoMessages)
{
    MessageWindow receiver;
    std::vector<std::uint8_t> composite(4 * 2 * 2, 0xFF);
    // A null options pointer is accepted and means that no window is told of the progress.
    ASSERT_EQ(api_.saveOpen(path_.c_str(), 0, nullptr), 0);
    ASSERT_EQ(api_.setImage(composite.data(), 2, 2), 0);
    ASSERT_EQ(api_.saveClose(), 0);
    EXPECT_TRUE(receiver.Drain().empty());
}

// A document open in the reader may be read by others, never rewritten.
TEST_F(DllDocument, OpenDocumentAdmitsReadersAndRefusesWriters)
{
    std::vector<std::uint8_t> composite(4 * 3 * 3, 0x80);
    ASSERT_EQ(api_.saveOpen(path_.c_str(), 0, nullptr), 0);
    ASSERT_EQ(api_.setImage(composite.data(), 3, 3), 0);
    ASSERT_EQ(api_.saveClose(), 0);

    ASSERT_EQ(api_.loadOpen(path_.c_str(), 30000, nullptr), 0);
    // Windows checks sharing both ways: this handle must allow the reader's access, and the reader
    // must allow this one's. Reading with FILE_SHARE_READ satisfies both.
    HANDLE second = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    // This handle shares reading and writing, so a refusal can only come from the share mode the
    // reader asked for.
    HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    // Saving over the open document fails at the open. The 309 from saveClose shows that the
    // failed open left no save behind.
    EXPECT_EQ(api_.saveOpen(path_.c_str(), 0, nullptr), 100);
    EXPECT_EQ(api_.saveClose(), 309);
    EXPECT_EQ(api_.getLayerCount(), 1) << "the open document is untouched";

    api_.loadClose();
    // Once the reader has let go, the same path opens for writing. Closing without having set an
    // image then answers 316.
    ASSERT_EQ(api_.saveOpen(path_.c_str(), 0, nullptr), 0);
    EXPECT_EQ(api_.saveClose(), 316);
}

// The writer shares its file for reading and writing, but the reader asks
// that nobody writes while it holds the file, so it cannot open a document
// that is still being written.
TEST_F(DllDocument, DocumentBeingWrittenIsSharedButNotReadable)
{
    ASSERT_EQ(api_.saveOpen(path_.c_str(), 0, nullptr), 0);
    // The share flags must include writing, because the save already holds the file with write
    // access and would otherwise conflict with this handle.
    HANDLE other =
        CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Something to read, so that only the share mode can refuse the reader.
    const char header[] = "8BPS\0\1 not a whole document";
    DWORD written = 0;
    // The size comes from sizeof since the text holds a zero byte after its first four characters,
    // where strlen would stop.
    EXPECT_TRUE(WriteFile(other, header, sizeof header, &written, nullptr));
    // With this handle closed, the writer's is the only one left of the two, so the refusal below
    // is due to the writer.
    CloseHandle(other);
    EXPECT_EQ(api_.loadOpen(path_.c_str(), 30000, nullptr), 100);
    EXPECT_EQ(api_.saveClose(), 316);
}

TEST_F(DllDocument, MissingAndEmptyFilesAreRefused)
{
    EXPECT_EQ(api_.loadOpen(path_.c_str(), 30000, nullptr), 100);
    HANDLE empty = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    // Opened with share mode 0, this handle would itself block the reader, so it has to be closed
    // for the empty content to be what is tested.
    CloseHandle(empty);
    EXPECT_EQ(api_.loadOpen(path_.c_str(), 30000, nullptr), 100);
    EXPECT_EQ(api_.getLayerCount(), 309);
}

// The document API's paths are UTF-8: names beyond the ANSI code page (and
// names within it, given in UTF-8) open and write through the wide calls.
TEST(DllDocumentApi, Utf8PathsOfAnyNameWriteAndOpen)
{
    HMODULE dll = TheDll().Module();
    ASSERT_NE(dll, nullptr);
    const auto get = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(dll, name));
    };
    using WriterCreateFn =
        int32_t(ZQPSD_CALL*)(const char*, int32_t, int32_t, uint32_t, zqpsd_writer**);
    using AddLayerFn =
        int32_t(ZQPSD_CALL*)(zqpsd_writer*, const zqpsd_layer_desc*, const void*, size_t, size_t);
    using WriterCloseFn = int32_t(ZQPSD_CALL*)(zqpsd_writer*);
    using OpenFileFn = int32_t(ZQPSD_CALL*)(const char*, zqpsd_document**);
    using CloseFn = void(ZQPSD_CALL*)(zqpsd_document*);
    const auto create = reinterpret_cast<WriterCreateFn>(get("zqpsd_writer_create"));
    const auto addLayer = reinterpret_cast<AddLayerFn>(get("zqpsd_writer_add_layer"));
    const auto writerClose = reinterpret_cast<WriterCloseFn>(get("zqpsd_writer_close"));
    const auto openFile = reinterpret_cast<OpenFileFn>(get("zqpsd_open_file"));
    const auto close = reinterpret_cast<CloseFn>(get("zqpsd_close"));
    ASSERT_TRUE(create && addLayer && writerClose && openFile && close);

    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // The first name uses letters that a Western ANSI code page holds, the second Japanese
    // characters that it does not.
    const std::wstring names[] = {L"Gr\u00fc\u00dfe.psd", L"\u65e5\u672c\u8a9e.psd"};
    for (const std::wstring& name : names) {
        for (const uint32_t flags : {0u, static_cast<uint32_t>(ZQPSD_WRITE_ATOMIC)}) {
            const std::wstring wide = std::wstring(folder) + name;
            // A UTF-16 unit takes at most 3 bytes in UTF-8, so 4 * MAX_PATH leaves room for the
            // folder, the name and the terminator.
            char utf8[4 * MAX_PATH];
            // The length -1 makes the call convert the terminating zero too, so utf8 is a complete
            // C string. A result of 0 means failure.
            ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8, sizeof utf8, nullptr,
                                          nullptr),
                      0);
            zqpsd_writer* writer = nullptr;
            ASSERT_EQ(create(utf8, 2, 2, flags, &writer), 0);
            std::uint8_t pixels[16] = {};
            zqpsd_layer_desc desc{};
            desc.name = "a";
            desc.bounds = RECT{0, 0, 2, 2};
            desc.opacity = 255;
            desc.visible = 1;
            // A row is 2 pixels of 4 bytes, so the stride is 8 and the whole buffer 16.
            EXPECT_EQ(addLayer(writer, &desc, pixels, 8, sizeof pixels), 0);
            EXPECT_EQ(writerClose(writer), 0);
            // There under its own name, not one the code page made of it.
            EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
            zqpsd_document* doc = nullptr;
            EXPECT_EQ(openFile(utf8, &doc), 0);
            // The document is closed before the file is deleted, so that the next round with the
            // same name starts without it.
            close(doc);
            DeleteFileW(wide.c_str());
        }
    }
}

}  // namespace
