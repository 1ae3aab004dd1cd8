# The engine's transforms: FFTW in single precision (libfftw3-dev), linked statically into every
# binary and kept out of the shared objects' exported symbols. Each plug-in then carries its own
# private copy, so two plug-ins built on FFTW in one host never share a planner, its global state
# or a version, whichever loads first. Debian's libfftw3f.a is position-independent, which a shared
# object needs.
find_library(KX3_FFTW3F_STATIC NAMES libfftw3f.a)
find_path(KX3_FFTW3_INCLUDE_DIR fftw3.h)
if(NOT KX3_FFTW3F_STATIC OR NOT KX3_FFTW3_INCLUDE_DIR)
    message(FATAL_ERROR "libfftw3f.a or fftw3.h not found: install libfftw3-dev (scripts/setup.sh does)")
endif()

add_library(kx3_fftw3f STATIC IMPORTED)
set_target_properties(kx3_fftw3f PROPERTIES
    IMPORTED_LOCATION ${KX3_FFTW3F_STATIC}
    INTERFACE_INCLUDE_DIRECTORIES ${KX3_FFTW3_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES m)

# Whatever links it (the VST3 and LV2 modules above all) keeps FFTW's symbols local.
get_filename_component(KX3_FFTW3F_ARCHIVE ${KX3_FFTW3F_STATIC} NAME)
target_link_options(kx3_fftw3f INTERFACE "LINKER:--exclude-libs,${KX3_FFTW3F_ARCHIVE}")
