// AtomicFileWriter: the target appears only at Commit, nothing else ever shows in its folder
// where the file system allows files without names, and interrupts find a handler only
// while a writer lives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "archive_forge.h"
#include "error.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;
namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// Runs in the folder given, and back where it was afterwards.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

TEST(AtomicFileWriter, NothingNamedBeforeCommit) {
  struct Case {
    const char* name;
    std::optional<ByteVector> earlier;  // a file of the target's name before the writer
    bool relative;                      // the target named without a folder
    bool commit;
    std::function<void(platform::AtomicFileWriter&)> write;
    ByteVector expected;  // the target afterwards, where there is one
  };
  const ByteVector written = forge::ToBytes("rebuilt archive");
  auto write_all = [&](platform::AtomicFileWriter& file) { file.Write(written); };
  const Case cases[] = {
      {"new target", std::nullopt, false, true, write_all, written},
      {"earlier target replaced", forge::ToBytes("earlier"), false, true, write_all, written},
      {"target without a folder", std::nullopt, true, true, write_all, written},
      {"patched before commit", std::nullopt, false, true,
       [](platform::AtomicFileWriter& file) {
         file.Write(forge::ToBytes("hello world"));
         file.WriteAt(0, forge::ToBytes("J"));
       },
       forge::ToBytes("Jello world")},
      {"no commit keeps the earlier target", forge::ToBytes("earlier"), false, false, write_all,
       forge::ToBytes("earlier")},
      {"no commit and no earlier target", std::nullopt, false, false, write_all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const std::string target = temp / "game.arc.NEW";
    if (c.earlier) forge::WriteFile(target, *c.earlier);
    const std::set<std::string> before = Names(temp.str());
    {
      std::optional<WorkingFolder> inside;
      if (c.relative) inside.emplace(temp.str());
      platform::AtomicFileWriter file(c.relative ? "game.arc.NEW" : target);
      c.write(file);
      EXPECT_EQ(Names(temp.str()), before);
      if (c.earlier) {
        EXPECT_EQ(forge::ReadFile(target), *c.earlier);
      }
      if (c.commit) file.Commit();
    }
    if (c.commit || c.earlier) {
      EXPECT_EQ(Names(temp.str()), std::set<std::string>{"game.arc.NEW"});
      EXPECT_EQ(forge::ReadFile(target), c.expected);
    }
    if (c.commit) {
      // The mode any new file would get, not a temporary file's private one.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      struct stat info{};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
    if (!c.commit && !c.earlier) {
      EXPECT_TRUE(Names(temp.str()).empty());
    }
  }
}

TEST(AtomicFileWriter, TargetThatIsAFolderLeavesNothing) {
  testing::TempDir temp;
  const std::string target = temp / "game.arc.NEW";
  fs::create_directory(target);
  std::string error;
  {
    platform::AtomicFileWriter file(target);
    file.Write(forge::ToBytes("bytes"));
    EXPECT_EQ(Names(temp.str()), std::set<std::string>{"game.arc.NEW"});
    try {
      file.Commit();
    } catch (const Error& e) {
      error = e.what();
    }
  }
  EXPECT_EQ(error, "Cannot create file \"" + target + "\". Is a directory");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(Names(temp.str()), std::set<std::string>{"game.arc.NEW"});
}

// A signal's action as a comparable value: default, ignored or some handler.
enum class Action { kDefault, kIgnored, kHandled };

Action CurrentAction(int signal_number) {
  struct sigaction action{};
  ::sigaction(signal_number, nullptr, &action);
  if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL) return Action::kDefault;
  if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN) return Action::kIgnored;
  return Action::kHandled;
}

TEST(AtomicFileWriter, InterruptsAreHandledOnlyWhileAWriterLives) {
  struct Case {
    const char* name;
    int signal_number;
    void (*before)(int);  // the action set before the writer
    Action during;
  };
  const Case cases[] = {
      {"Ctrl+C", SIGINT, SIG_DFL, Action::kHandled},
      {"termination request", SIGTERM, SIG_DFL, Action::kHandled},
      {"hang-up", SIGHUP, SIG_DFL, Action::kHandled},
      {"hang-up ignored, as under nohup", SIGHUP, SIG_IGN, Action::kIgnored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    struct sigaction set{};
    struct sigaction original{};
    set.sa_handler = c.before;
    sigemptyset(&set.sa_mask);
    ASSERT_EQ(::sigaction(c.signal_number, &set, &original), 0);
    const Action before = CurrentAction(c.signal_number);
    {
      platform::AtomicFileWriter first(temp / "first");
      EXPECT_EQ(CurrentAction(c.signal_number), c.during);
      {
        // A second writer going away leaves the first one's handler in place.
        platform::AtomicFileWriter second(temp / "second");
      }
      EXPECT_EQ(CurrentAction(c.signal_number), c.during);
    }
    EXPECT_EQ(CurrentAction(c.signal_number), before);
    ::sigaction(c.signal_number, &original, nullptr);
  }
}

}  // namespace
}  // namespace zarc
