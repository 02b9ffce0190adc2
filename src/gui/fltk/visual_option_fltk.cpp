// The launcher window drawn with FLTK: its controls and dialogs, wired to the controller.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/filename.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "messages.h"
#include "operation.h"
#include "launcher.h"
#include "launcher_background.h"
#include "launcher_controller.h"

// Last: it brings Xlib's macros.
#include <FL/x.H>

namespace zarc::gui {
namespace {

constexpr int kClientWidth = 460;
constexpr int kClientHeight = 215;
constexpr Fl_Fontsize kFontSize = 11;  // 8 points at 96 pixels per inch
const Fl_Font kFontPlain = FL_FREE_FONT;
const Fl_Font kFontBold = FL_FREE_FONT + 1;
const Fl_Font kFontBoldItalic = FL_FREE_FONT + 2;
const Fl_Color kLinkColor = fl_rgb_color(145, 145, 255);

// The link label's box, centred where a 127-pixel caption starting at x 170 is, so that a
// wider fallback font keeps the label clear of the buttons.
constexpr int kLinkX = 170, kLinkY = 200, kLinkWidth = 127, kLabelHeight = 13;

void SetFonts() {
  // Xft takes the first character as the style; fontconfig falls back to its sans face
  // where Tahoma is missing.
  Fl::set_font(kFontPlain, " Tahoma");
  Fl::set_font(kFontBold, "BTahoma");
  Fl::set_font(kFontBoldItalic, "PTahoma");
}

// A transparent label that reports mouse moves, leaves and clicks, and can underline itself.
class LinkLabel final : public Fl_Box {
 public:
  LinkLabel(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_NO_BOX); }

  std::function<void()> on_move, on_leave, on_click;

  void SetStyle(LinkStyle style) { style_ = style; }

  int handle(int event) override {
    switch (event) {
      case FL_ENTER:
        window()->cursor(FL_CURSOR_HAND);
        on_move();
        return 1;
      case FL_MOVE:
        on_move();
        return 1;
      case FL_LEAVE:
        window()->cursor(FL_CURSOR_DEFAULT);
        on_leave();
        return 1;
      case FL_PUSH:
        return 1;
      case FL_RELEASE:
        if (Fl::event_inside(this)) on_click();
        return 1;
      default:
        return Fl_Box::handle(event);
    }
  }

  void draw() override {
    const bool hovered = style_ == LinkStyle::BoldItalicUnderline;
    fl_font(hovered ? kFontBoldItalic : kFontBold, kFontSize);
    fl_color(labelcolor());
    const int baseline = y() + (h() + fl_height()) / 2 - fl_descent();
    fl_draw(label(), x(), baseline);
    // FLTK has no underlined font style.
    if (hovered) fl_line(x(), baseline + 1, x() + static_cast<int>(fl_width(label())) - 1, baseline + 1);
  }

 private:
  LinkStyle style_ = LinkStyle::Bold;
};

// Asks the window manager for a title bar with the window menu and the close box only: no
// minimise or maximise box, no resizing (Motif hints, which X window managers still honour).
void KeepOnlyCloseBox(Fl_Window& window) {
  constexpr long kFlagFunctions = 1, kFlagDecorations = 2;
  constexpr long kFunctionMove = 4, kFunctionClose = 32;
  constexpr long kDecorationBorder = 2, kDecorationTitle = 8, kDecorationMenu = 16;
  const long hints[5] = {kFlagFunctions | kFlagDecorations, kFunctionMove | kFunctionClose,
                         kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
  const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), property, property, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

std::optional<std::string> ChosenPath(Fl_Native_File_Chooser& chooser) {
  if (chooser.show() != 0) return std::nullopt;  // cancelled, or the dialog failed
  char absolute[FL_PATH_MAX];
  fl_filename_absolute(absolute, sizeof absolute, chooser.filename());
  std::string path = absolute;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class TVisualOption final : public LauncherView {
 public:
  TVisualOption() {
    SetFonts();
    window_ = std::make_unique<Fl_Double_Window>(kClientWidth, kClientHeight);
    window_->copy_label(std::string(msg::kTitle).c_str());
    window_->size_range(kClientWidth, kClientHeight, kClientWidth, kClientHeight);
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    window_->position(sx + (sw - kClientWidth) / 2, sy + (sh - kClientHeight) / 2);

    // The window owns and deletes its children.
    picture_ = std::make_unique<Fl_JPEG_Image>("launcher_background.jpg", kLauncherBackground);
    Image1 = new Fl_Box(FL_NO_BOX, 0, 0, kClientWidth, kClientHeight, nullptr);
    if (picture_->fail() == 0) Image1->image(picture_.get());

    Label2 = new Fl_Box(FL_NO_BOX, 201, 186, 65, kLabelHeight, nullptr);
    Label2->copy_label(PaddedCaption(msg::kCredit).c_str());
    Label2->labelfont(kFontBold);
    Label2->labelsize(kFontSize);
    Label2->labelcolor(FL_WHITE);
    // Centred rather than clipped: a fallback font may be wider than the box.
    Label2->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);

    const std::string link = PaddedCaption(msg::kWebAddress);
    fl_font(kFontBold, kFontSize);
    const int link_width = static_cast<int>(fl_width(link.c_str()) + 0.5);
    lbl_Quorl = new LinkLabel(kLinkX + (kLinkWidth - link_width) / 2, kLinkY, link_width, kLabelHeight);
    lbl_Quorl->copy_label(link.c_str());
    lbl_Quorl->labelcolor(kLinkColor);

    btn_Export = MakeButton(8, msg::kExportButton);
    btn_Import = MakeButton(377, msg::kImportButton);
    window_->end();

    OpenD_Input.type(Fl_Native_File_Chooser::BROWSE_FILE);
    SelectFolderD.type(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  }

  std::optional<std::string> ChooseArchive(std::string_view filter, std::string_view title) override {
    archive_filter_ = ToFltkFilter(filter);
    archive_title_ = title;
    OpenD_Input.filter(archive_filter_.c_str());
    OpenD_Input.title(archive_title_.c_str());
    return ChosenPath(OpenD_Input);
  }

  std::optional<std::string> ChooseFolder(std::string_view title) override {
    folder_title_ = title;
    SelectFolderD.title(folder_title_.c_str());
    return ChosenPath(SelectFolderD);
  }

  void Hide() override {
    window_->hide();
    Fl::flush();  // gone from the screen before the run starts
  }

  void Close() override { window_->hide(); }

  void SetLinkStyle(LinkStyle style) override {
    lbl_Quorl->SetStyle(style);
    // The label is transparent: the picture below it must be drawn again too.
    window_->redraw();
  }

  std::string LinkCaption() const override { return lbl_Quorl->label(); }

  bool OpenAddress(const std::string& address) override {
    // fl_open_uri forks: a child that flushes its copy of unwritten console output (as
    // ThreadSanitizer's _exit does) would print it a second time.
    std::fflush(nullptr);
    return fl_open_uri(address.c_str()) != 0;
  }

  // Shows the window and handles its events until it closes. An error that leaves a
  // handler closes the window and is thrown from here.
  void ShowModal(LauncherController& controller) {
    Wire(btn_Export, [&] { controller.btn_ExportClick(); });
    Wire(btn_Import, [&] { controller.btn_ImportClick(); });
    Wire(window_.get(), [&] {
      // Escape is FLTK's own way to close a window, not one of the window's.
      if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
      controller.CloseRequest();
    });
    lbl_Quorl->on_move = Guarded([&] { controller.lbl_QuorlMouseMove(); });
    lbl_Quorl->on_leave = Guarded([&] { controller.lbl_QuorlMouseLeave(); });
    lbl_Quorl->on_click = Guarded([&] { controller.lbl_QuorlClick(); });

    window_->show();
    KeepOnlyCloseBox(*window_);
    while (window_->shown() && controller.State() != LauncherState::Closed) Fl::wait();
    window_->hide();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  Fl_Button* MakeButton(int x, std::string_view caption) {
    auto* button = new Fl_Button(x, 183, 75, 25);
    button->copy_label(std::string(caption).c_str());
    button->labelfont(kFontPlain);
    button->labelsize(kFontSize);
    return button;
  }

  // Exceptions must not cross FLTK's event dispatch.
  std::function<void()> Guarded(std::function<void()> handler) {
    return [this, handler] {
      try {
        handler();
      } catch (...) {
        error_ = std::current_exception();
        window_->hide();
      }
    };
  }

  void Wire(Fl_Widget* widget, std::function<void()> handler) {
    handlers_.push_back(Guarded(std::move(handler)));
    widget->callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
                     &handlers_.back());
  }

  std::unique_ptr<Fl_JPEG_Image> picture_;  // outlives the window that shows it
  std::unique_ptr<Fl_Double_Window> window_;
  Fl_Box* Image1 = nullptr;
  Fl_Box* Label2 = nullptr;
  LinkLabel* lbl_Quorl = nullptr;
  Fl_Button* btn_Export = nullptr;
  Fl_Button* btn_Import = nullptr;
  Fl_Native_File_Chooser OpenD_Input;
  Fl_Native_File_Chooser SelectFolderD;
  // FLTK's own chooser keeps the title pointer instead of a copy.
  std::string archive_filter_, archive_title_, folder_title_;
  // A list keeps the addresses that the callbacks hold.
  std::list<std::function<void()>> handlers_;
  std::exception_ptr error_;
};

}  // namespace

LauncherOutcome ShowLauncher(Console& console, const RunOptions& options) {
  // FLTK ends the process when it cannot open the display itself.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {msg::kNoDisplay, false, ExitCode::kDone};
  fl_open_display(display);

  TVisualOption view;
  LauncherController controller(view, [&console, &options](const OperationArguments& arguments) {
    return RunOperation(arguments, console, options);
  });
  view.ShowModal(controller);
  return {{}, controller.WaitForEnter(), controller.RunExitCode()};
}

}  // namespace zarc::gui
