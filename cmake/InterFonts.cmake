# The editor's typefaces, embedded from the system's fonts-inter package at build time so that
# the plug-in draws the same letters on any machine and the repository carries no font files.
# They are the build machine's files, also when cross-compiling.
find_file(KX3_FONT_BOLD Inter-Bold.otf PATHS /usr/share/fonts/opentype/inter NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(KX3_FONT_REGULAR Inter-Regular.otf PATHS /usr/share/fonts/opentype/inter NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KX3_FONT_BOLD OR NOT KX3_FONT_REGULAR)
    message(FATAL_ERROR "Inter-Bold.otf and Inter-Regular.otf not found: install fonts-inter (scripts/setup.sh does)")
endif()

juce_add_binary_data(KX3Fonts
    HEADER_NAME KX3Fonts.h
    NAMESPACE KX3Fonts
    SOURCES ${KX3_FONT_BOLD} ${KX3_FONT_REGULAR})
set_target_properties(KX3Fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
