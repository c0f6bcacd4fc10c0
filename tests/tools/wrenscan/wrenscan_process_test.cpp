// wrenscan run as the program a user starts: several starts at once on one registry, and what it
// says about a registry store it cannot use.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WrenscanProcess : public ::testing::Test {
  protected:
    // The registry store the programs use (WREN_REGISTRY in their environment).
    std::string StorePath() const { return dir_.file("registry.db"); }

    void RemoveStore() const {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(StorePath() + suffix);
    }

    // Starts `count` wrenscan processes with `args` at once, then waits for every one.
    std::vector<Outcome> RunAtOnce(int count, const std::vector<std::string>& args) const {
        const std::string program = wren::test::BuildBinaryDir() + "/wrenscan";
        std::vector<std::string> env = {"WREN_REGISTRY=" + StorePath(),
                                        "WREN_SIM_STATE_DIR=" + dir_.file("state")};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("WREN_", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStore = {program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<pid_t> children;
        for (int i = 0; i < count; ++i) {
            const std::string errPath = dir_.file("err" + std::to_string(i));
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            pid_t pid = -1;
            const int rc =
                posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy(&actions);
            EXPECT_EQ(rc, 0) << program;
            if (rc == 0)
                children.push_back(pid);
        }
        std::vector<Outcome> outcomes;
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            Outcome outcome;
            if (waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status))
                outcome.status = WEXITSTATUS(status);
            outcome.err = ReadFile(dir_.file("err" + std::to_string(i)));
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    }

    wren::test::TempDir dir_;
};

// Every start registers the servers. Starts that overlap must neither see a class key that
// another one is re-writing nor lose a handle to it: registration in place is left alone, and a
// new one appears to others in one piece.
TEST_F(WrenscanProcess, StartsAtOnceAllSucceedOnAFreshAndOnARegisteredStore) {
    constexpr int kProcesses = 8;
    constexpr int kRounds = 6;
    for (const bool fresh : {true, false}) {
        RemoveStore();
        for (int round = 0; round < kRounds; ++round) {
            if (fresh)
                RemoveStore();
            const std::vector<Outcome> outcomes =
                RunAtOnce(kProcesses, {"-d", "sim:flatbed", "-A"});
            ASSERT_EQ(outcomes.size(), static_cast<size_t>(kProcesses));
            for (const Outcome& o : outcomes)
                ASSERT_EQ(o.status, 0)
                    << (fresh ? "fresh" : "registered") << " store, round " << round << ":\n"
                    << o.err;
        }
    }
}

// A store that cannot be used is named, with what is wrong with it, as wrenreg says it.
TEST_F(WrenscanProcess, RegistryStoreThatCannotBeUsedIsNamedWithItsProblem) {
    struct Case {
        const char* label;
        void (*make)(const std::string& store);
        const char* problem;
    };
    const Case cases[] = {
        {"damaged file",
         [](const std::string& store) { std::ofstream(store) << std::string(8192, 'Z'); },
         " is damaged or is not a registry store."},
        {"directory in its place",
         [](const std::string& store) { std::filesystem::create_directory(store); },
         " is a directory, not a registry store file."},
        {"unreadable file",
         [](const std::string& store) {
             std::ofstream(store) << "";
             std::filesystem::permissions(store, std::filesystem::perms::none);
         },
         " could not be read."},
    };
    for (const Case& c : cases) {
        if (std::string(c.label) == "unreadable file" && geteuid() == 0)
            continue;  // file permissions do not bind the superuser
        std::filesystem::remove_all(StorePath());
        c.make(StorePath());
        const std::vector<Outcome> outcomes = RunAtOnce(1, {"-d", "sim:flatbed", "-A"});
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].status, 1) << c.label;
        EXPECT_NE(outcomes[0].err.find("wrenscan: cannot register "), std::string::npos)
            << c.label << ": " << outcomes[0].err;
        EXPECT_NE(outcomes[0].err.find("wrenscan: The registry store " + StorePath() + c.problem),
                  std::string::npos)
            << c.label << ": " << outcomes[0].err;
        std::filesystem::permissions(StorePath(), std::filesystem::perms::owner_all);
    }
}

}  // namespace
