// The module directory: the folder of the running executable, or, for an executable inside an
// application bundle (X.app/Contents/MacOS/), the folder that holds X.app.
#include "StdUtil.h"

#include <climits>
#include <unistd.h>

namespace QXMosa {
namespace {

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name has an extension when a "." that is neither its first nor its last character is in it.
bool HasExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

} // namespace

std::string StdUtilMac::ModuleDirForExecutable(const std::string& exePath)
{
    std::string dir = Parent(exePath);
    // X.app/Contents/MacOS/<executable>: the module directory holds X.app.
    const std::string contents = Parent(dir);
    if (LastComponent(dir) == "MacOS" && LastComponent(contents) == "Contents") {
        const std::string app = Parent(contents);
        if (HasExtension(LastComponent(app)))
            dir = Parent(app);
    }
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

void StdUtilMac::GetModuleDirMac(std::string& out)
{
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) {
        out = "./";
        return;
    }
    out = ModuleDirForExecutable(std::string(path, static_cast<std::size_t>(n)));
}

} // namespace QXMosa
