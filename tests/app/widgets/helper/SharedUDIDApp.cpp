// An app of the device as far as the shared identifier goes: its home folder is $TISKAVERUN_HOME,
// the device folder $PF_DEVICE_HOME. Prints the identifier and the code it was reported with.
#include "app/widgets/SharedUDID.h"

#include <cstdio>

int main()
{
    pf::Error error;
    std::string value = SharedUDID::valueWithError(&error);
    std::printf("%s %ld\n", value.c_str(), error.code);
    return 0;
}
