/* Linked into every binary of the portable Linux build (KX3_LINUX_STATIC_PREFIX,
 * cmake/Platform.cmake), which would otherwise need a newer glibc than 2.34 for three functions
 * alone. The linker sends every call to them here (--wrap):
 *   - hypot and hypotf, which glibc 2.35 gave new symbol versions: these call the versions every
 *     glibc since 2.2.5 has, which compute the same;
 *   - arc4random (glibc 2.36), which the static libstdc++ calls for std::random_device: this
 *     takes the same kernel randomness through getrandom (glibc 2.25). */
#include <math.h>
#include <stdint.h>
#include <sys/random.h>

__asm__(".symver hypot, hypot@GLIBC_2.2.5");
__asm__(".symver hypotf, hypotf@GLIBC_2.2.5");

double __wrap_hypot(double x, double y);
float __wrap_hypotf(float x, float y);
uint32_t __wrap_arc4random(void);

double __wrap_hypot(double x, double y)
{
    return hypot(x, y);
}

float __wrap_hypotf(float x, float y)
{
    return hypotf(x, y);
}

uint32_t __wrap_arc4random(void)
{
    uint32_t value;
    while (getrandom(&value, sizeof value, 0) != (ssize_t) sizeof value)
        ;   /* interrupted by a signal before any byte came: ask again */
    return value;
}
