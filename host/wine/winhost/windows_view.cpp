/*
 * Converts between UTF-8 and the UTF-16 that Windows takes, phrases Windows error codes for
 * replies, and reads what the simulator would get from the loaded module: a bitmap resource's raw
 * bytes, a bitmap loaded by Windows and read back as pixels, and the version block. Each function
 * stands alone on an HMODULE or path given by the caller. Each one writes its result into an
 * out-vector or a protocol Writer, or returns false with a reason for the caller to pass on as a
 * refusal.
 */
#include "windows_view.h"

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures the UTF-16 length; the second converts into a buffer of exactly
    // that size. If measuring fails, n is 0 and the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string windows_error(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = text ? narrow(text) : std::string();
    if (text) LocalFree(text);
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as "%1" in the text, so each one is
    // replaced. The search starts again from the front each time, which ends because "the file"
    // holds no "%1".
    for (size_t at; (at = said.find("%1")) != std::string::npos;) said.replace(at, 2, "the file");
    // Trailing line breaks, spaces and full stops are trimmed so that the text fits inside a
    // longer sentence: a message ending in ".\r\n" loses all three characters.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    // With no system text the result is just "error N".
    return "error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

bool bitmap_resource(HMODULE module, uint32_t id, std::vector<uint8_t>& out) {
    // Only the US English language is searched, so a bitmap stored under another language is
    // reported as not found.
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(2) /* RT_BITMAP */, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    const DWORD size = SizeofResource(module, found);
    // The resource's bytes are copied as stored, with no header added or checked.
    out.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return true;
}

bool loaded_bitmap(HMODULE module, uint32_t id, zephel::wire::Writer& reply, std::string& reason) {
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
    if (!bitmap) {
        reason = "LoadBitmap: " + windows_error(GetLastError());
        return false;
    }
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    BITMAPINFO want{};
    want.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    want.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for the first row at the top.
    want.bmiHeader.biHeight = -info.bmHeight;  // top-down rows
    want.bmiHeader.biPlanes = 1;
    want.bmiHeader.biBitCount = 32;
    want.bmiHeader.biCompression = BI_RGB;
    // At 32 bits per pixel the rows need no padding, so an 80 by 80 bitmap needs 80 * 80 * 4 =
    // 25600 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &want, DIB_RGB_COLORS);
    // The screen DC and the bitmap are let go before the row count is checked, so they are freed
    // on both paths.
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    if (rows != info.bmHeight) {
        reason = "GetDIBits gave " + std::to_string(rows) + " of " + std::to_string(info.bmHeight) + " rows";
        return false;
    }
    // The pixels are always 32-bit, but the reply also carries the bitmap's own depth from
    // GetObject.
    reply.u32(static_cast<uint32_t>(info.bmWidth)).u32(static_cast<uint32_t>(info.bmHeight)).u32(info.bmBitsPixel);
    reply.block(pixels.data(), static_cast<uint32_t>(pixels.size()));
    return true;
}

void version_info(const std::wstring& path, const std::vector<std::string>& keys, zephel::wire::Writer& reply) {
    DWORD ignored = 0;
    // A size of 0 means the file has no version block, and the reply is then the single byte 0.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<uint8_t> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        reply.u8(0);
        return;
    }
    reply.u8(1);
    void* fixed = nullptr;
    UINT fixed_size = 0;
    uint8_t fixed_bytes[52] = {};
    // If the fixed block is missing or too short, 52 zero bytes are sent anyway, so the reply's
    // layout never changes.
    if (VerQueryValueW(block.data(), L"\\", &fixed, &fixed_size) && fixed_size >= sizeof fixed_bytes)
        memcpy(fixed_bytes, fixed, sizeof fixed_bytes);
    reply.raw(fixed_bytes, sizeof fixed_bytes);
    void* translations = nullptr;
    UINT translation_size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &translation_size))
        translation_size = 0;
    // Each translation is 4 bytes. The count is rounded down, and any trailing partial entry is
    // left out.
    reply.u32(translation_size / 4);
    reply.raw(translations, translation_size / 4 * 4);
    for (const std::string& key : keys) {
        // Every key is looked up in the 040904b0 string table only, whatever translations the
        // block lists.
        const std::wstring query = L"\\StringFileInfo\\040904b0\\" + widen(key);
        wchar_t* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
            // The length may count the terminating NUL, so NULs are trimmed from the end.
            std::wstring text(value, length);
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            reply.u8(1).str(narrow(text));
        } else {
            // A missing key still gets an entry (0 and an empty string), so the entries stay in
            // step with `keys`.
            reply.u8(0).str("");
        }
    }
}
