// The launcher window drawn with the Win32 API: its controls and dialogs, wired to the controller.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE  // the wide forms of the resource names (IDC_ARROW and the like)
#endif
#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <exception>
#include <optional>
#include <string>

#include "messages.h"
#include "operation.h"
#include "launcher.h"
#include "launcher_background.h"
#include "launcher_controller.h"
#include "wide_string.h"

namespace zarc::gui {
namespace {

using platform::Narrow;
using platform::Widen;

// The client area's size in pixels; Create turns it into the outer frame size and
// DecodeBackground's picture is copied into it from its top-left corner.
constexpr int kClientWidth = 460;
constexpr int kClientHeight = 215;
// Passed negated to CreateFontW, so it is the character height in pixels rather than the cell
// height.
constexpr int kFontHeight = 11;  // 8 points at 96 pixels per inch
// The height of both the link child window and the credit rectangle that PaintWindow draws into.
constexpr int kLabelHeight = 13;
constexpr COLORREF kLinkColor = RGB(145, 145, 255);
// Not IDOK (1) and IDCANCEL (2), which Enter and Escape send: neither key is a click.
constexpr int kExportId = 101;
constexpr int kImportId = 102;
// Registered by Create and used as the top-level window's class; kLinkClass is the link label's
// own class, so LinkProc receives its mouse and paint messages.
const wchar_t kWindowClass[] = L"ZantobelArcToolLauncher";
const wchar_t kLinkClass[] = L"ZantobelArcToolLink";

// Releases a COM interface on every path out of a scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Hands out the address of the raw pointer so a COM call can fill it; the old pointer is not
  // released, so each ComPtr here is filled only once.
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The JPEG as a bitmap of the client area's size, decoded by WIC; nullptr when it cannot be.
HBITMAP DecodeBackground() {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  // The chain stops at the first failure, and the ComPtrs release whatever was already made.
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(kLauncherBackground),
                                          static_cast<DWORD>(kLauncherBackgroundSize))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return nullptr;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top row first, as WIC gives them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  // Stride and size follow from four bytes a pixel: a 460-by-215 image gives rows of 1840 bytes
  // and 395600 bytes in all.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(pixels)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

// "Description|Pattern|..." as the common dialog wants it: zero-separated, two zeros at the end.
std::wstring ToDialogFilter(std::string_view filter) {
  // The common dialog reads pairs of zero-ended strings: "Archives|*.arc" becomes "Archives",
  // zero, "*.arc", zero, zero, with the extra zero ending the list.
  std::wstring result = Widen(filter);
  for (wchar_t& c : result) {
    if (c == L'|') c = L'\0';
  }
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

HFONT MakeFont(bool bold, bool italic, bool underline) {
  // The negative height asks GDI for an 11-pixel character height; Tahoma is requested with a
  // swiss sans face as the fallback family.
  return CreateFontW(-kFontHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

class TVisualOption final : public LauncherView {
 public:
  TVisualOption() {
    // All three fonts and the bitmap are owned here and deleted in the destructor; the bitmap is
    // nullptr when decoding failed, which PaintBackground handles.
    font_ = MakeFont(false, false, false);
    bold_ = MakeFont(true, false, false);
    hovered_ = MakeFont(true, true, true);
    background_ = DecodeBackground();
  }

  ~TVisualOption() override {
    // The window goes first, so the buttons that were given font_ are gone before the font is
    // deleted.
    if (window_ != nullptr) DestroyWindow(window_);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(bold_), static_cast<HGDIOBJ>(hovered_),
                           static_cast<HGDIOBJ>(background_)}) {
      if (object != nullptr) DeleteObject(object);
    }
  }

  TVisualOption(const TVisualOption&) = delete;
  TVisualOption& operator=(const TVisualOption&) = delete;

  std::optional<std::string> ChooseArchive(std::string_view filter, std::string_view title) override {
    const std::wstring filter_text = ToDialogFilter(filter);
    const std::wstring title_text = Widen(title);
    // A 32768-character buffer, empty on entry, so the dialog suggests no file name.
    wchar_t file[32768] = L"";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter_text.c_str();
    // Selects the first description and pattern pair.
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file / sizeof file[0];
    dialog.lpstrTitle = title_text.c_str();
    // The read-only box hidden and the dialog resizable; the working folder stays as it was.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    // False both on cancel and on a dialog error; the controller treats either as cancelled.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return Narrow(file);
  }

  std::optional<std::string> ChooseFolder(std::string_view title) override {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog)))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // Keeps the dialog's default options and adds folder picking, limited to items that have a
    // file system path.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(Widen(title).c_str());
    if (FAILED(dialog->Show(window_))) return std::nullopt;  // cancelled too
    ComPtr<IShellItem> item;
    wchar_t* path = nullptr;
    if (FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      return std::nullopt;
    }
    // GetDisplayName allocates the path with the COM allocator, so it is freed once converted.
    std::string result = Narrow(path);
    CoTaskMemFree(path);
    return result;
  }

  void Hide() override { ShowWindow(window_, SW_HIDE); }

  void Close() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  void SetLinkStyle(LinkStyle style) override {
    // WM_MOUSEMOVE calls this on every move; returning early avoids repainting the label when the
    // style has not changed.
    if (style == link_style_) return;
    link_style_ = style;
    // FALSE skips erasing; PaintLink redraws the picture under the label anyway.
    InvalidateRect(lbl_Quorl, nullptr, FALSE);
  }

  std::string LinkCaption() const override { return link_caption_; }

  bool OpenAddress(const std::string& address) override {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window_, L"open", Widen(address).c_str(), nullptr, nullptr, SW_HIDE));
    // ShellExecuteW reports success as a value greater than 32.
    return result > 32;
  }

  // Shows the window and handles its messages until it closes; false when no window can be
  // made (no desktop, or wine without a display). An error that leaves a handler closes the
  // window and is thrown from here.
  bool ShowModal(LauncherController& controller) {
    // Set before the window exists, so no handler can find it null.
    controller_ = &controller;
    if (!Create()) return false;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    MSG message;
    // window_ becomes nullptr in WM_DESTROY, which ends the loop without a quit message;
    // GetMessageW also ends it on WM_QUIT (0) or on an error (-1).
    while (window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Gives the window dialog keyboard handling, such as Tab between the two buttons.
      if (IsDialogMessageW(window_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (error_) std::rethrow_exception(error_);
    return true;
  }

 private:
  bool Create() {
    // RegisterClassW's result is not checked; CreateWindowExW below fails if the class is missing.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.lpszClassName = kWindowClass;
    RegisterClassW(&window_class);
    WNDCLASSW link_class{};
    link_class.lpfnWndProc = LinkProc;
    link_class.hInstance = instance;
    link_class.hCursor = LoadCursorW(nullptr, IDC_HAND);
    link_class.lpszClassName = kLinkClass;
    RegisterClassW(&link_class);

    // A fixed dialog frame with the system menu and the close box only.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD ex_style = WS_EX_DLGMODALFRAME;
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    // Grows the client rectangle to the outer frame for this style, so the client area stays 460
    // by 215.
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    // Centres the frame in the work area: a 1920-pixel-wide work area and a 470-pixel frame give x
    // = 725.
    const int x = desktop.left + (desktop.right - desktop.left - width) / 2;
    const int y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
    // this travels in lpCreateParams, where Self picks it up on WM_NCCREATE.
    window_ = CreateWindowExW(ex_style, kWindowClass, Widen(msg::kTitle).c_str(), style, x, y, width, height, nullptr,
                              nullptr, instance, this);
    if (window_ == nullptr) return false;

    // Label2 is drawn by the window itself over the picture; the link label is a child of its
    // own, for its hand cursor and its mouse-leave message.
    link_caption_ = PaddedCaption(msg::kWebAddress);
    const std::wstring link = Widen(link_caption_);
    HDC dc = GetDC(window_);
    // Measured in bold_, the font PaintLink draws the unhovered caption with, so the child fits
    // that caption.
    HGDIOBJ old = SelectObject(dc, bold_);
    SIZE extent{};
    GetTextExtentPoint32W(dc, link.c_str(), static_cast<int>(link.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    // Centred where a 127-pixel caption starting at x 170 is, so that a wider fallback font
    // keeps the label clear of the buttons.
    lbl_Quorl = CreateWindowExW(0, kLinkClass, link.c_str(), WS_CHILD | WS_VISIBLE, 170 + (127 - extent.cx) / 2, 200,
                                extent.cx, kLabelHeight, window_, nullptr, instance, this);

    btn_Export = MakeButton(8, msg::kExportButton, kExportId);
    btn_Import = MakeButton(377, msg::kImportButton, kImportId);
    // Keyboard focus starts on Export.
    SetFocus(btn_Export);
    return true;
  }

  HWND MakeButton(int x, std::string_view caption, int id) {
    HWND button = CreateWindowExW(0, L"BUTTON", Widen(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  x, 183, 75, 25, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  GetModuleHandleW(nullptr), nullptr);
    // TRUE lets the button redraw at once in the new font.
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return button;
  }

  // The picture under the part of the client area that rect covers, at its own origin.
  void PaintBackground(HDC dc, const RECT& area, int offset_x, int offset_y) const {
    // Without a decoded picture the area gets the system button face, as the window class's brush
    // would.
    if (background_ == nullptr) {
      FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
      return;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, background_);
    // The offset maps the child's coordinates to the parent's: a link at 175,200 copies its pixels
    // from the picture's 175,200.
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, source, area.left + offset_x,
           area.top + offset_y, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  }

  void PaintWindow() const {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    // Paints the whole client area; WS_CLIPCHILDREN keeps this from drawing over the buttons and
    // the link.
    const RECT client = {0, 0, kClientWidth, kClientHeight};
    PaintBackground(dc, client, 0, 0);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, bold_);
    const std::wstring credit = Widen(PaddedCaption(msg::kCredit));
    RECT label = {201, 186, 201 + 65, 186 + kLabelHeight};
    // Centred rather than clipped: a fallback font may be wider than the box.
    DrawTextW(dc, credit.c_str(), static_cast<int>(credit.size()), &label,
              DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    SelectObject(dc, old);
    EndPaint(window_, &paint);
  }

  void PaintLink() const {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(lbl_Quorl, &paint);
    RECT area{};
    GetClientRect(lbl_Quorl, &area);
    POINT origin = {0, 0};
    // Finds where the link sits in the window, so its background lines up with the picture behind
    // it.
    MapWindowPoints(lbl_Quorl, window_, &origin, 1);
    PaintBackground(dc, area, origin.x, origin.y);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kLinkColor);
    // The hovered font is bold italic and underlined, matching LinkStyle::BoldItalicUnderline.
    HGDIOBJ old = SelectObject(dc, link_style_ == LinkStyle::Bold ? bold_ : hovered_);
    const std::wstring caption = Widen(link_caption_);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(lbl_Quorl, &paint);
  }

  // Exceptions must not cross the system's message dispatch.
  template <typename F>
  void Guarded(F handler) {
    try {
      handler();
    } catch (...) {
      error_ = std::current_exception();
      // Destroying the window ends ShowModal's loop, which then rethrows the stored error.
      Close();
    }
  }

  static TVisualOption* Self(HWND window, UINT message, LPARAM lparam) {
    // Both window classes receive the view pointer through lpCreateParams and keep it in their own
    // user data; messages before WM_NCCREATE find none and go to the default procedure.
    if (message == WM_NCCREATE) {
      auto* self = static_cast<TVisualOption*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      return self;
    }
    return reinterpret_cast<TVisualOption*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    TVisualOption* self = Self(window, message, lparam);
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case WM_PAINT:
        self->PaintWindow();
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the picture covers the whole client area
      case WM_COMMAND:
        // BN_CLICKED from one of the two buttons only; any other command is swallowed.
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kExportId) {
          self->Guarded([self] { self->controller_->btn_ExportClick(); });
        } else if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kImportId) {
          self->Guarded([self] { self->controller_->btn_ImportClick(); });
        }
        return 0;
      case WM_CLOSE:
        // The default handling, which would destroy the window, is skipped: the controller closes
        // it only while no dialog or run is active.
        self->Guarded([self] { self->controller_->CloseRequest(); });
        return 0;
      case WM_DESTROY:
        // Marks the window as gone, which stops the message loop and keeps Close and the
        // destructor from destroying it again.
        self->window_ = nullptr;
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  static LRESULT CALLBACK LinkProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    TVisualOption* self = Self(window, message, lparam);
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case WM_PAINT:
        self->PaintLink();
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEMOVE: {
        // Leave tracking ends after each WM_MOUSELEAVE, so it is asked for again on every move.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        self->Guarded([self] { self->controller_->lbl_QuorlMouseMove(); });
        return 0;
      }
      case WM_MOUSELEAVE:
        self->Guarded([self] { self->controller_->lbl_QuorlMouseLeave(); });
        return 0;
      case WM_LBUTTONUP:
        // The button's release alone counts as the click.
        self->Guarded([self] { self->controller_->lbl_QuorlClick(); });
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Set by ShowModal; read by every handler through Guarded.
  LauncherController* controller_ = nullptr;
  HWND window_ = nullptr;
  HWND lbl_Quorl = nullptr;
  HWND btn_Export = nullptr;
  HWND btn_Import = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  HFONT hovered_ = nullptr;
  HBITMAP background_ = nullptr;
  LinkStyle link_style_ = LinkStyle::Bold;
  // The padded caption that the link shows; LinkCaption returns it and the controller trims it
  // back to the address.
  std::string link_caption_;
  // Holds the exception from the most recent failing handler until ShowModal rethrows it.
  std::exception_ptr error_;
};

// COM for the folder dialog and the picture decoder, for the window's lifetime.
class ComApartment {
 public:
  // An apartment-threaded COM, as the shell dialog needs; S_FALSE counts as success and is
  // balanced too, while a failure leaves nothing to undo.
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

}  // namespace

LauncherOutcome ShowLauncher(Console& console, const RunOptions& options) {
  // Declared first because the view's constructor already decodes through WIC, and destroyed last,
  // after the controller and the view.
  ComApartment com;
  TVisualOption view;
  LauncherController controller(view, [&console, &options](const OperationArguments& arguments) {
    return RunOperation(arguments, console, options);
  });
  // No window could be made: the outcome says why, with no run and no wait for Enter.
  if (!view.ShowModal(controller)) return {msg::kNoDisplay, false, ExitCode::kDone};
  return {{}, controller.WaitForEnter(), controller.RunExitCode()};
}

}  // namespace zarc::gui
