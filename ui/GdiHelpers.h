// Small owners for GDI handles and selections, so drawing code needs no release block and every object
// selected into a DC is selected back when the scope ends.
#pragma once

#include <windows.h>

#include "ui/Layout.h"

// A layout rectangle as GDI's, which has the same convention.
[[nodiscard]] inline RECT ToRect(const LayoutRect& box) noexcept
{
    return RECT{box.left, box.top, box.right, box.bottom};
}

// A GDI object (brush, pen, font, bitmap) that deletes itself.
template <typename Handle> class ScopedGdiObject {
  public:
    explicit ScopedGdiObject(Handle handle = nullptr) noexcept : handle_(handle) {}
    ~ScopedGdiObject()
    {
        if (handle_ != nullptr) {
            (void)DeleteObject(handle_);
        }
    }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

  private:
    Handle handle_;
};

// Selects an object into a DC and selects the previous one back. A null object selects nothing, so a
// missing brush, pen or font leaves the DC as it was.
class ScopedSelect {
  public:
    ScopedSelect(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), previous_(object != nullptr ? SelectObject(dc, object) : nullptr)
    {
    }
    ~ScopedSelect()
    {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Sets the text and background colours of a DC and puts the previous ones back.
class ScopedTextColors {
  public:
    ScopedTextColors(HDC dc, COLORREF text, COLORREF back) noexcept
        : dc_(dc), previousText_(SetTextColor(dc, text)), previousBack_(SetBkColor(dc, back))
    {
    }
    ~ScopedTextColors()
    {
        SetBkColor(dc_, previousBack_);
        SetTextColor(dc_, previousText_);
    }
    ScopedTextColors(const ScopedTextColors&) = delete;
    ScopedTextColors& operator=(const ScopedTextColors&) = delete;

  private:
    HDC dc_;
    COLORREF previousText_;
    COLORREF previousBack_;
};

// GetDC / ReleaseDC; a null window gives the screen DC.
class ScopedWindowDC {
  public:
    explicit ScopedWindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~ScopedWindowDC()
    {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    ScopedWindowDC(const ScopedWindowDC&) = delete;
    ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;

    [[nodiscard]] HDC get() const noexcept { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// An off-screen DC compatible with another one, with a bitmap of the given size selected into it.
// Destruction selects the original bitmap back before deleting the bitmap and the DC.
class MemoryDC {
  public:
    MemoryDC(HDC compatibleWith, int width, int height) noexcept
        : dc_(CreateCompatibleDC(compatibleWith)),
          bitmap_(dc_ != nullptr ? CreateCompatibleBitmap(compatibleWith, width, height) : nullptr),
          previous_(bitmap_ != nullptr ? SelectObject(dc_, bitmap_) : nullptr)
    {
    }
    ~MemoryDC()
    {
        if (previous_ != nullptr) {
            SelectObject(dc_, previous_);
        }
        if (bitmap_ != nullptr) {
            DeleteObject(bitmap_);
        }
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    [[nodiscard]] HDC get() const noexcept { return dc_; }
    // False when the DC or its bitmap could not be made; drawing into it is then pointless.
    [[nodiscard]] bool valid() const noexcept { return previous_ != nullptr; }

  private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
};
