/* Linked into every binary of the portable Linux build (KX3_LINUX_STATIC_PREFIX,
 * cmake/Platform.cmake), which would otherwise need glibc 2.35 for two functions alone: 2.35
 * gave hypot and hypotf new symbol versions. The linker sends every call to them here
 * (--wrap), and these call the versions every glibc since 2.2.5 has, which compute the same. */
#include <math.h>

__asm__(".symver hypot, hypot@GLIBC_2.2.5");
__asm__(".symver hypotf, hypotf@GLIBC_2.2.5");

double __wrap_hypot(double x, double y);
float __wrap_hypotf(float x, float y);

double __wrap_hypot(double x, double y)
{
    return hypot(x, y);
}

float __wrap_hypotf(float x, float y)
{
    return hypotf(x, y);
}
