#include "tests/wine/wine.h"

#include "platform/files.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace wine {
namespace {

std::string Template() { return QELCO_WINE_TEMPLATE; }

// Wine quiet, without a browser or .NET to install, and without a display.
void QuietWine(e2e::World *w, const std::string &prefix) {
  w->CaptureInFiles();
  w->SetEnv("WINEPREFIX=" + prefix);
  w->SetEnv("WINEDEBUG=-all");
  w->SetEnv("WINEDLLOVERRIDES=mscoree,mshtml=");
  w->UnsetEnv("DISPLAY");
  w->UnsetEnv("WAYLAND_DISPLAY");
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string WindowsProgram(const std::string &name) {
  const char *dir = getenv("QELCO_WIN_BUILD");
  // An empty variable counts as unset; if realpath then fails, the path stays as given.
  std::string build = dir && *dir ? dir : QELCO_WIN_BUILD;
  char real[PATH_MAX];
  if (realpath(build.c_str(), real)) build = real;
  return build + "/bin/" + name;
}

std::string WindowsPath(const std::string &linuxPath) {
  std::string out = "Z:" + linuxPath;
  for (char &c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string Which(const std::string &name) {
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // Empty entries are skipped, not read as the current folder: "/a::/b" tries /a at 0, skips the
  // one at 3, tries /b at 4 and stops at 7.
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

bool MakeTemplate(std::string *why) {
  const std::string ready = Template() + "/.qelco-ready";
  if (Exists(ready)) return true;
  for (const char *tool : {"wine", "wineboot", "wineserver"}) {
    if (Which(tool).empty()) {
      *why = std::string("no ") + tool + " on PATH";
      return false;
    }
  }
  e2e::World w(false);
  QuietWine(&w, Template());
  // Without the marker, what is there may be half made, so booting starts from nothing.
  RemoveTree(Template());
  e2e::Result r;
  // The order matters: the registry value needs a booted prefix, and "wineserver -w" waits for the
  // server to end, so that its registry changes are on disk before anything is cloned.
  const std::vector<std::vector<std::string>> steps = {
      {Which("wineboot"), "-i"},
      {Which("wine"), "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null",
       "/f"},
      {Which("wineserver"), "-w"},
  };
  for (const auto &step : steps) {
    r = w.Run(step[0], std::vector<std::string>(step.begin() + 1, step.end()));
    if (r.status != 0) {
      *why = step[0] + " failed (" + std::to_string(r.status) + "): " + r.out + r.err;
      return false;
    }
  }
  // Written last, so a run that failed earlier leaves no marker and the next call rebuilds.
  return static_cast<bool>(std::ofstream(ready));
}

void EndTemplate() {
  e2e::World w(false);
  QuietWine(&w, Template());
  w.Run(Which("wineserver"), {"-k"});
}

Prefix::Prefix() : world_(false), dir_(world_.home() + "/prefix") {
  QuietWine(&world_, dir_);
  // The target must not exist yet, or cp would put the copy inside it. Hard links also need both
  // folders on one file system.
  if (world_.Run("/bin/cp", {"-al", Template(), dir_}).status != 0) return;
  // The registry files are the prefix's own: its wineserver rewrites them in place.
  DIR *d = opendir(Template().c_str());
  if (!d) return;
  std::vector<std::string> own;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == ".update-timestamp" || (name.size() > 4 && name.substr(name.size() - 4) == ".reg"))
      own.push_back(name);
  }
  closedir(d);
  // Unlinking the destination first is essential: a plain cp would write through the hard link
  // into the template's own file.
  for (const auto &name : own)
    if (world_.Run("/bin/cp", {"--remove-destination", Template() + "/" + name, dir_ + "/"})
            .status != 0)
      return;
  // A wineserver that stays until it is killed: one that ends a few seconds after the last
  // process of the prefix can be ending just as the next step starts.
  ok_ = world_.Run(Which("wineserver"), {"-p"}).status == 0;
}

// This body runs before world_ is destroyed, so the server is told to end while its folder still
// exists.
Prefix::~Prefix() { world_.Run(Which("wineserver"), {"-k"}); }

e2e::Result Prefix::Run(const std::string &program, const std::vector<std::string> &args,
                        const std::string &input, const std::string &cwd) const {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return world_.Run(Which("wine"), all, input, cwd);
}

e2e::Result Prefix::RunOwn(const std::string &program, const std::vector<std::string> &args,
                           const std::string &input, const std::string &cwd, int *restarts) const {
  e2e::Result r;
  for (int attempt = 0; attempt < 3; attempt++) {
    r = Run(program, args, input, cwd);
    std::string dropped;
    bool neverStarted = r.status == 1 && r.out.empty() && WithoutWineNoise(r.err, &dropped).empty();
    if (!neverStarted) break;
    if (restarts) ++*restarts;
  }
  return r;
}

std::string Prefix::Reg(const std::vector<std::string> &args, int *status) const {
  e2e::Result r = Run("reg", args);
  if (status) *status = r.status;
  return UnixLines(r.out);
}

std::string Prefix::SimulatorLog() const {
  std::string users = dir_ + "/drive_c/users";
  DIR *d = opendir(users.c_str());
  if (!d) return "";
  std::string log;
  while (dirent *e = readdir(d)) {
    std::string path = users + "/" + e->d_name + "/AppData/Local/QELMA/qelma.log";
    if (e->d_name[0] != '.' && Exists(path)) log = e2e::ReadText(path);
  }
  closedir(d);
  return log;
}

std::string WithoutWineNoise(const std::string &err, std::string *dropped) {
  static const std::string kNoise = "wine client error:";
  std::string out;
  for (size_t at = 0; at < err.size();) {
    size_t noise = err.find(kNoise, at);
    if (noise == std::string::npos) {
      out += err.substr(at);
      break;
    }
    size_t end = err.find('\n', noise);
    end = end == std::string::npos ? err.size() : end + 1;
    out += err.substr(at, noise - at);
    *dropped += err.substr(noise, end - noise);
    at = end;
  }
  return out;
}

std::string UnixLines(const std::string &text) {
  std::string out;
  // Only the "\r" directly before "\n" goes: "a\r\r\nb" becomes "a\r\nb".
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

bool HasBareLineEnd(const std::string &text) {
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

}  // namespace wine
