// Every test program gets a runtime folder and a cache folder of its own, so
// the private work roots (and the instance lock) of one test process never
// meet another's when CTest runs them side by side, and no test writes into
// the cache folder of the user who runs it. Removed when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorlin-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            m_path = pattern;
            ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (m_path + "/cache").c_str(), 1);
        }
    }
    ~PrivateRuntimeFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

const PrivateRuntimeFolder g_runtimeFolder;

} // namespace
