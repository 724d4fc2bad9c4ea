// Prints the module directory of the running program, for the module-directory tests.
#include "StdUtil.h"

#include <cstdio>

int main()
{
    std::fputs(QXMosa::StdUtil::GetModuleDir().c_str(), stdout);
    return 0;
}
