#include "hosts/sdl_host.h"

#include "hosts/window_module.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hosts/screen_picture.h"
#include "hosts/sdl_keys.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/speaker.h"
#include "pc/video.h"

namespace hosts {

namespace {

constexpr int64_t kFrameMs = 16;         // at most about 60 pictures a second
constexpr int64_t kCursorBlinkMs = 114;  // the adapter's cursor: 8 of 70 frames on, 8 off
constexpr int64_t kTextBlinkMs = 229;    // blinking characters: 16 frames on, 16 off
// The longest the event loop sleeps while the picture is up to date and the program halted
// (the program's next halt, input and the window's events end the sleep sooner).
constexpr int64_t kQuietWaitMs = 250;
constexpr int kAudioRate = 44100;
constexpr int16_t kToneLevel = 2500;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The speaker's square wave; the audio thread reads the speaker's atomics only.
struct Tone {
  pc::Speaker* speaker = nullptr;
  double phase = 0;  // in periods
};

void ToneCallback(void* user, Uint8* stream, int len) {
  auto* tone = static_cast<Tone*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int n = len / static_cast<int>(sizeof(int16_t));
  const unsigned hz = tone->speaker && tone->speaker->on() ? tone->speaker->hz() : 0;
  if (hz < 20 || hz > kAudioRate / 2) {
    std::fill(out, out + n, int16_t{0});
    return;
  }
  const double step = static_cast<double>(hz) / kAudioRate;
  for (int i = 0; i < n; ++i) {
    out[i] = tone->phase < 0.5 ? kToneLevel : static_cast<int16_t>(-kToneLevel);
    tone->phase += step;
    if (tone->phase >= 1.0) tone->phase -= 1.0;
  }
}

// The sound library prints its own diagnostics on stderr, eight lines when a machine has no
// sound card; without a device there is simply no tone. SDL loads the library at run time, so
// it is loaded here first (the same copy SDL gets) and its error handler set to one that says
// nothing. The library stays loaded for the rest of the process, so the handler stays valid.
void QuietSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

void QuietSoundLibrary() {
  static void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;  // not installed: SDL cannot use it either
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
    set(QuietSoundLibraryError);
}

// SIGINT and SIGTERM from the launching terminal end the program through its exit procedures
// (SDL's own handlers would turn them into a closed window). Only the window's thread acts on
// the signal; the handler just notes it.
std::atomic<int> g_stop_signal{0};  // lock-free, so the handler may set it
static_assert(std::atomic<int>::is_always_lock_free);

void NoteStopSignal(int sig) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, sig, std::memory_order_relaxed);
}

class StopSignals {
 public:
  StopSignals() {
    g_stop_signal.store(0, std::memory_order_relaxed);
    struct sigaction sa {};
    sa.sa_handler = NoteStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The exit code for a signal that arrived: 128 + its number for SIGINT as on a terminal;
  // SIGTERM ends like a closed window.
  static int ExitCodeFor(int sig) { return sig == SIGINT ? 128 + SIGINT : 0; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  struct sigaction old_[std::size(kSignals)]{};
};

// The mouse pointer as a picture shows it.
struct PointerKey {
  bool visible = false;
  int x = 0, y = 0;
  uint16_t masks[34] = {};
  bool operator==(const PointerKey&) const = default;
};

PointerKey PointerKeyOf(const pc::PointerView& ptr) {
  PointerKey k;
  k.visible = ptr.visible;
  if (ptr.visible) {
    k.x = ptr.x;
    k.y = ptr.y;
    std::copy(ptr.screen, ptr.screen + 16, k.masks);
    std::copy(ptr.cursor, ptr.cursor + 16, k.masks + 16);
    k.masks[32] = ptr.text_screen_mask;
    k.masks[33] = ptr.text_cursor_mask;
  }
  return k;
}

// What the program controls of a picture: the screen's change counters (the framebuffer's
// generation) and the pointer.
struct ScreenKey {
  uint64_t video = 0, graphics = 0;
  bool graphics_mode = false;
  PointerKey pointer;
  bool operator==(const ScreenKey&) const = default;
};

// What a picture depends on; a new picture is drawn only when it changed.
struct FrameKey {
  ScreenKey screen;
  bool cursor_on = false, blink_on = false;
  int width = 0, height = 0;
  bool operator==(const FrameKey&) const = default;
};

// The rows of a graphics pointer whose top row is at top (INT_MIN: none) are flagged.
void FlagPointerRows(int top, bool* rows) {
  if (top == INT_MIN) return;
  for (int y = std::max(top, 0); y < std::min(top + 16, kGraphicsPictureHeight); ++y)
    rows[y] = true;
}

class Window {
 public:
  Window(SDL_Window* w, SDL_Renderer* r, SDL_Texture* t, const WindowOptions& opt)
      : win_(w), ren_(r), tex_(t), opt_(opt) {}

  void Attach(HostSession& s) {
    s_ = &s;
    pc::Machine& m = s.machine();
    video_ = m.Part<pc::Video>();
    graphics_ = m.Part<pc::Graphics>();
    keyboard_ = m.Part<pc::Keyboard>();
    mouse_ = m.Part<pc::Mouse>();
    SDL_ShowCursor(mouse_ && mouse_->installed() ? SDL_DISABLE : SDL_ENABLE);
    // The program's halts wake the event loop to show what it drew (SDL_PushEvent is
    // thread-safe).
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ != static_cast<Uint32>(-1)) {
      s.link().SetOnHalt([this] {
        // A halt that changed nothing on the screen since the last picture (most are the
        // tick's) leaves the loop asleep.
        if (!quiet_sleep_.load() || ScreenNow() == Shown()) return;
        if (quiet_sleep_.exchange(false)) WakeLoop();
      });
    }
    tone_.speaker = m.Part<pc::Speaker>();
    if (SDL_WasInit(SDL_INIT_AUDIO) && tone_.speaker && wake_event_ != static_cast<Uint32>(-1)) {
      // The loop starts and stops the sound.
      tone_.speaker->SetOnChange([this](unsigned) { WakeLoop(); });
      OpenAudio();
    }
  }

  // Any thread: the event loop wakes (SDL_PushEvent is thread-safe).
  void WakeLoop() {
    if (wake_event_ == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

  void Run() {
    int64_t next_frame = 0;
    while (!s_->finished()) {
      // The flag goes up before the look at the program, so a halt after the look wakes us.
      quiet_sleep_.store(true);
      const int64_t quiet = QuietMs();
      const int64_t wait =
          quiet > 0 ? quiet : std::clamp<int64_t>(next_frame - NowMs(), 0, kFrameMs);
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, static_cast<int>(wait))) {
        Handle(e);
        while (SDL_PollEvent(&e)) Handle(e);
      }
      if (const int sig = g_stop_signal.load(std::memory_order_relaxed); sig && !stop_requested_) {
        stop_requested_ = true;
        s_->link().RequestEnd(StopSignals::ExitCodeFor(sig));
      }
      if (closed_) {
        // The program ends through its exit procedures; the window goes at once.
        SDL_HideWindow(win_);
        s_->link().RequestEnd(0);
        return;
      }
      UpdateAudio();
      if (NowMs() >= next_frame) {
        Frame();
        next_frame = NowMs() + kFrameMs;
      }
    }
  }

  // How long nothing but an event or the program's next halt can change the picture: the
  // program is halted and the picture shows its last change; a blinking cursor or blinking
  // characters change it at their next edge. 0: the picture may change at any time.
  int64_t QuietMs() const {
    if (wake_event_ == static_cast<Uint32>(-1) || !s_->link().halted() || dirty_) return 0;
    if (ScreenNow() != key_.screen) return 0;
    const int64_t now = NowMs();
    int64_t wait = kQuietWaitMs;
    if (audio_ && !playing_)
      wait = std::clamp<int64_t>(silent_since_ + opt_.audio_hold_ms - now, 1, wait);
    if (key_.screen.graphics_mode) return wait;
    if (video_->changes() != text_changes_) return 0;
    if (video_->cursor_visible()) wait = std::min(wait, kCursorBlinkMs - now % kCursorBlinkMs);
    if (any_blink_) wait = std::min(wait, kTextBlinkMs - now % kTextBlinkMs);
    return wait;
  }

  void Close() {
    if (tone_.speaker) tone_.speaker->SetOnChange(nullptr);
    if (audio_) SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }

 private:
  // The sound device plays only while the speaker sounds. Silent for a while, it is
  // closed, since SDL's audio thread keeps calling back for silence while a device is open,
  // paused or not; the next tone opens it again.
  void OpenAudio() {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = ToneCallback;
    want.userdata = &tone_;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // opens paused
    playing_ = false;
    silent_since_ = NowMs();
    if (!audio_) no_audio_ = true;  // no sound device: no tone, and no further tries
    ReportAudio();
  }

  void UpdateAudio() {
    if (!tone_.speaker || no_audio_) return;
    if (tone_.speaker->on()) {
      if (!audio_) OpenAudio();
      if (!audio_ || playing_) return;
      SDL_PauseAudioDevice(audio_, 0);
      playing_ = true;
      ReportAudio();
    } else if (playing_) {
      SDL_PauseAudioDevice(audio_, 1);
      playing_ = false;
      silent_since_ = NowMs();
      ReportAudio();
    } else if (audio_ && NowMs() - silent_since_ >= opt_.audio_hold_ms) {
      SDL_CloseAudioDevice(audio_);
      audio_ = 0;
      ReportAudio();
    }
  }

  void ReportAudio() {
    if (!opt_.on_audio) return;
    opt_.on_audio(audio_ != 0, audio_ && SDL_GetAudioDeviceStatus(audio_) == SDL_AUDIO_PLAYING);
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty_ = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        Key(e.key.keysym.scancode, e.type == SDL_KEYUP);
        break;
      case SDL_MOUSEMOTION:
        MouseAt(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const int bit = e.button.button == SDL_BUTTON_LEFT     ? 1
                        : e.button.button == SDL_BUTTON_RIGHT  ? 2
                        : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                               : 0;
        if (e.type == SDL_MOUSEBUTTONDOWN)
          buttons_ |= bit;
        else
          buttons_ &= ~bit;
        MouseAt(e.button.x, e.button.y);
        break;
      }
      default:
        break;
    }
  }

  void Key(SDL_Scancode sc, bool release) {
    const auto key = PcKeyFor(sc);
    if (!key || !keyboard_) return;
    if (release && !held_[sc]) return;  // pressed before the window had the focus
    held_[sc] = !release;
    for (uint8_t b : ScanBytes(*key, release)) keyboard_->PostScan(b);  // repeats are makes
    s_->link().Wake();
  }

  // Keys still down when the focus goes are released, so that no shift key stays stuck.
  void ReleaseAll() {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
      if (held_[sc]) Key(static_cast<SDL_Scancode>(sc), true);
  }

  // Window pixels to driver coordinates: picture pixels in graphics mode, 640x200 in text mode.
  void MouseAt(int wx, int wy) {
    if (!mouse_ || key_.width == 0 || dst_.w == 0) return;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(win_, &ww, &wh);
    SDL_GetRendererOutputSize(ren_, &ow, &oh);
    if (ww > 0 && wh > 0) {
      wx = wx * ow / ww;
      wy = wy * oh / wh;
    }
    const int h = key_.screen.graphics_mode ? kGraphicsPictureHeight : kTextPictureHeight;
    const int px = std::clamp((wx - dst_.x) * kPictureWidth / dst_.w, 0, kPictureWidth - 1);
    const int py = std::clamp((wy - dst_.y) * h / dst_.h, 0, h - 1);
    mouse_->Post(px, key_.screen.graphics_mode ? py : py / 2, buttons_ & 3);
    s_->link().Wake();
  }

  // Any thread.
  ScreenKey ScreenNow(const pc::PointerView* ptr = nullptr) const {
    ScreenKey k;
    k.graphics_mode = graphics_ && graphics_->is_open();
    k.video = video_->changes();
    k.graphics = k.graphics_mode ? graphics_->generation() : 0;
    k.pointer = PointerKeyOf(ptr ? *ptr : mouse_ ? mouse_->View() : pc::PointerView{});
    return k;
  }

  // What the last picture shows (any thread).
  ScreenKey Shown() const {
    std::lock_guard<std::mutex> g(shown_mu_);
    return shown_;
  }

  FrameKey KeyNow(const pc::PointerView& ptr, bool any_blink) const {
    FrameKey k;
    k.screen = ScreenNow(&ptr);
    const int64_t now = NowMs();
    if (!k.screen.graphics_mode) {
      k.cursor_on = video_->cursor_visible() && (now / kCursorBlinkMs) % 2 == 0;
      k.blink_on = any_blink && (now / kTextBlinkMs) % 2 == 0;
    }
    SDL_GetRendererOutputSize(ren_, &k.width, &k.height);
    return k;
  }

  // Draws the picture into idx_, only where it can differ from the last one; flags the rows
  // drawn.
  void DrawPicture(FrameKey& key, const pc::PointerView& ptr, bool* rows) {
    const int h = key.screen.graphics_mode ? kGraphicsPictureHeight : kTextPictureHeight;
    const bool whole =
        h != uploaded_height_ || dirty_ || key.screen.graphics_mode != key_.screen.graphics_mode;
    if (key.screen.graphics_mode) {
      // Only the rows the program drew on since the last picture are copied, and the rows
      // under the pointer there and now are redrawn from the copy.
      const uint64_t since = whole ? 0 : frame_generation_;
      frame_generation_ = graphics_->CopyChangedRows(frame_.data(), since, rows);
      framebuffer_rows_ = static_cast<int>(std::count(rows, rows + h, true));
      key.screen.graphics = frame_generation_;
      const int top = ptr.visible && ptr.graphics ? ptr.y - ptr.hot_y : INT_MIN;
      FlagPointerRows(pointer_top_, rows);
      FlagPointerRows(top, rows);
      pointer_top_ = top;
      for (int y = 0; y < h; ++y) {
        if (whole) rows[y] = true;
        const size_t at = static_cast<size_t>(y) * kPictureWidth;
        if (rows[y]) std::memcpy(&idx_[at], &frame_[at], kPictureWidth);
      }
      DrawGraphicsPointer(ptr, idx_.data());
      return;
    }
    pointer_top_ = INT_MIN;
    // A text row is drawn again when its cells, the cursor in it or its blinking changed.
    TextScreen text = text_;
    ApplyTextPointer(text, ptr);
    const bool cursor_moved =
        text.cursor_visible != drawn_text_.cursor_visible ||
        text.cursor_row != drawn_text_.cursor_row || text.cursor_col != drawn_text_.cursor_col ||
        text.cursor_first != drawn_text_.cursor_first ||
        text.cursor_last != drawn_text_.cursor_last || key.cursor_on != key_.cursor_on;
    bool text_rows[TextScreen::kRows] = {};
    for (int r = 0; r < TextScreen::kRows; ++r) {
      const uint16_t* cells = &text.cells[r * TextScreen::kCols];
      const uint16_t* drawn = &drawn_text_.cells[r * TextScreen::kCols];
      bool redraw = whole || text.mono != drawn_text_.mono ||
                    !std::equal(cells, cells + TextScreen::kCols, drawn) ||
                    (cursor_moved && (r == text.cursor_row || r == drawn_text_.cursor_row));
      if (!redraw && key.blink_on != key_.blink_on)
        redraw = std::any_of(cells, cells + TextScreen::kCols,
                             [](uint16_t c) { return (c & 0x8000) != 0; });
      text_rows[r] = redraw;
      for (int line = 0; line < 16; ++line) rows[r * 16 + line] = redraw;
    }
    DrawTextPicture(text, key.cursor_on, key.blink_on, idx_.data(), text_rows);
    drawn_text_ = text;
  }

  void Frame() {
    const pc::PointerView ptr = mouse_ ? mouse_->View() : pc::PointerView{};
    // The text page is copied only when it changed; blinking needs a look at its attributes.
    if (video_->changes() != text_changes_) {
      text_changes_ = video_->changes();
      SnapshotText(*video_, text_);
      any_blink_ = std::any_of(std::begin(text_.cells), std::end(text_.cells),
                               [](uint16_t c) { return c & 0x8000; });
    }
    FrameKey key = KeyNow(ptr, any_blink_);
    if (key == key_ && !dirty_) return;
    bool rows[kGraphicsPictureHeight] = {};
    framebuffer_rows_ = 0;
    DrawPicture(key, ptr, rows);
    key_ = key;
    dirty_ = false;
    {
      std::lock_guard<std::mutex> g(shown_mu_);
      shown_ = key.screen;
    }

    const int h = key.screen.graphics_mode ? kGraphicsPictureHeight : kTextPictureHeight;
    // Only the rows that differ from the last picture are converted and uploaded (the level
    // indicators change a few rows several times a second); rows not drawn again are as they
    // were.
    int first = 0, last = h - 1;
    if (h == uploaded_height_) {
      const auto row_differs = [this, &rows](int y) {
        const size_t at = static_cast<size_t>(y) * kPictureWidth;
        return rows[y] && std::memcmp(&idx_[at], &uploaded_[at], kPictureWidth) != 0;
      };
      while (first < h && !row_differs(first)) ++first;
      while (last > first && !row_differs(last)) --last;
    }
    int uploaded = 0;
    if (first <= last) {
      const size_t at = static_cast<size_t>(first) * kPictureWidth;
      uploaded = last - first + 1;
      IndicesToArgb(&idx_[at], kPictureWidth * uploaded, &argb_[at]);
      std::memcpy(&uploaded_[at], &idx_[at], static_cast<size_t>(kPictureWidth) * uploaded);
      const SDL_Rect changed{0, first, kPictureWidth, uploaded};
      SDL_UpdateTexture(tex_, &changed, &argb_[at], kPictureWidth * 4);
      uploaded_height_ = h;
    }
    const SDL_Rect src{0, 0, kPictureWidth, h};

    // Whole-number scale when the window allows one, else the largest that keeps the aspect.
    const int s = std::min(key.width / kPictureWidth, key.height / h);
    if (s >= 1) {
      dst_.w = kPictureWidth * s;
      dst_.h = h * s;
    } else {
      const double f = std::min(key.width / double(kPictureWidth), key.height / double(h));
      dst_.w = std::max(1, static_cast<int>(kPictureWidth * f));
      dst_.h = std::max(1, static_cast<int>(h * f));
    }
    dst_.x = (key.width - dst_.w) / 2;
    dst_.y = (key.height - dst_.h) / 2;
    // The black border, where the picture does not cover the window.
    if (dst_.x > 0 || dst_.y > 0 || dst_.w < key.width || dst_.h < key.height) {
      SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
      SDL_RenderClear(ren_);
    }
    SDL_RenderCopy(ren_, tex_, &src, &dst_);

    ++presented_;
    if (opt_.on_frame) {
      WindowFrame f;
      f.number = presented_;
      f.width = key.width;
      f.height = key.height;
      f.dst_x = dst_.x, f.dst_y = dst_.y, f.dst_w = dst_.w, f.dst_h = dst_.h;
      f.graphics = key.screen.graphics_mode;
      f.video_changes = key.screen.video;
      f.graphics_changes = key.screen.graphics_mode ? graphics_->changes() : 0;
      f.graphics_generation = key.screen.graphics;
      f.framebuffer_rows = framebuffer_rows_;
      f.uploaded_rows = uploaded;
      if (opt_.read_pixels) {
        f.pixels.resize(static_cast<size_t>(key.width) * key.height);
        if (SDL_RenderReadPixels(ren_, nullptr, SDL_PIXELFORMAT_ARGB8888, f.pixels.data(),
                                 key.width * 4) != 0)
          f.pixels.clear();
      }
      opt_.on_frame(f);
    }
    SDL_RenderPresent(ren_);
  }

  SDL_Window* win_;
  SDL_Renderer* ren_;
  SDL_Texture* tex_;
  const WindowOptions& opt_;
  HostSession* s_ = nullptr;
  pc::Video* video_ = nullptr;
  pc::Graphics* graphics_ = nullptr;
  pc::Keyboard* keyboard_ = nullptr;
  pc::Mouse* mouse_ = nullptr;
  Tone tone_;
  SDL_AudioDeviceID audio_ = 0;  // 0: closed
  bool playing_ = false, no_audio_ = false;
  int64_t silent_since_ = 0;
  bool closed_ = false, dirty_ = true, stop_requested_ = false;
  Uint32 wake_event_ = static_cast<Uint32>(-1);
  std::atomic<bool> quiet_sleep_{false};  // the loop may sleep long: the next halt wakes it
  int buttons_ = 0;
  std::array<bool, SDL_NUM_SCANCODES> held_{};
  FrameKey key_;
  mutable std::mutex shown_mu_;
  ScreenKey shown_;  // key_.screen, for the CPU thread's halts
  TextScreen text_;
  TextScreen drawn_text_;  // the text screen in idx_, the pointer on it
  // The framebuffer's rows as copied, the generation they are complete for, and the top row
  // of the graphics pointer in idx_ (INT_MIN: none).
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kPictureWidth * kGraphicsPictureHeight);
  uint64_t frame_generation_ = 0;
  int pointer_top_ = INT_MIN;
  int framebuffer_rows_ = 0;  // copied for the picture being made
  uint64_t text_changes_ = ~uint64_t{0};
  bool any_blink_ = false;
  SDL_Rect dst_{0, 0, 0, 0};
  uint64_t presented_ = 0;
  std::vector<uint8_t> idx_ = std::vector<uint8_t>(kPictureWidth * kGraphicsPictureHeight);
  std::vector<uint32_t> argb_ = std::vector<uint32_t>(kPictureWidth * kGraphicsPictureHeight);
  // The picture in the texture (indices) and its height; 0: nothing uploaded yet.
  std::vector<uint8_t> uploaded_ = std::vector<uint8_t>(kPictureWidth * kGraphicsPictureHeight);
  int uploaded_height_ = 0;
};

// A GL renderer whose GL draws on the processor (llvmpipe, softpipe: a machine without a
// graphics card, a virtual X server) costs several times what SDL's own software renderer
// does for each picture, on a dozen threads of its own; such a renderer is not used.
bool DrawsGlInSoftware(SDL_Renderer* ren) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(ren, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  if (!name) return false;
  const char* n = reinterpret_cast<const char*>(name);
  return std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") ||
         std::strstr(n, "Software Rasterizer") || std::strstr(n, "SWR");
}

// The largest whole scale at which the 640x480 picture fits the desktop's usable area.
int DesktopScale() {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 1;
  const int s = std::min((r.w * 9 / 10) / kPictureWidth, (r.h * 9 / 10) / kGraphicsPictureHeight);
  return std::max(1, s);
}

}  // namespace

// The system libraries SDL loads (D-Bus, X11, sound) keep a few blocks for the life of the
// process and unload before it ends; the leak checker of sanitizer builds is told to look away
// while SDL starts and stops.
#if defined(__SANITIZE_ADDRESS__)
#define WC_SYSTEM_LIBRARY_ALLOCATIONS __lsan::ScopedDisabler lsan_scope
#else
#define WC_SYSTEM_LIBRARY_ALLOCATIONS
#endif

// The module's RunInWindow, named apart from the program's, which forwards to it.
int RunWindow(const pc::Config& cfg, std::function<void()> main, WindowOptions opt) {
  WC_SYSTEM_LIBRARY_ALLOCATIONS;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  StopSignals stop_signals;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "The window host cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels when scaled
  QuietSoundLibrary();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) SDL_ClearError();  // no sound: silence
  const int scale = opt.scale > 0 ? opt.scale : DesktopScale();
  SDL_Window* win =
      SDL_CreateWindow(opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       kPictureWidth * scale, kGraphicsPictureHeight * scale, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
  if (ren && DrawsGlInSoftware(ren)) {
    SDL_DestroyRenderer(ren);
    ren = nullptr;
  }
  if (win && !ren) {
    // The window's pixels go to the X server through shared memory, not through GL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  }
  // The picture is opaque: it is copied as it is, not blended by its alpha, and in the window's
  // own format when that is 32-bit RGB (the pixels 0xFFRRGGBB are the same in both), so that
  // the software renderer copies each picture with a plain memory copy rather than converting
  // it pixel by pixel.
  const Uint32 format = win && SDL_GetWindowPixelFormat(win) == SDL_PIXELFORMAT_RGB888
                            ? SDL_PIXELFORMAT_RGB888
                            : SDL_PIXELFORMAT_ARGB8888;
  SDL_Texture* tex = ren ? SDL_CreateTexture(ren, format, SDL_TEXTUREACCESS_STREAMING,
                                             kPictureWidth, kGraphicsPictureHeight)
                         : nullptr;
  if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  if (!tex) {
    std::fprintf(stderr, "The window host cannot open a window: %s\n", SDL_GetError());
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    SDL_Quit();
    return 1;
  }
  SDL_StopTextInput();  // keys come as scan codes; the BIOS makes the characters

  Window window(win, ren, tex, opt);
  HostHooks hooks;
  hooks.prepare = [&](HostSession& s) { window.Attach(s); };
  hooks.loop = [&](HostSession&) { window.Run(); };
  hooks.ended = [&] { window.WakeLoop(); };
  bool closed = false;
  hooks.restore = [&] {
    if (closed) return;
    closed = true;
    WC_SYSTEM_LIBRARY_ALLOCATIONS;
    window.Close();
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
  };
  return RunHosted(cfg, std::move(main), opt.make_machine, hooks);
}

}  // namespace hosts

extern "C" __attribute__((visibility("default"))) const hosts::WindowModule* wavecap_window_host() {
  static const hosts::WindowModule module = {hosts::kWindowModuleVersion, hosts::RunWindow};
  return &module;
}
