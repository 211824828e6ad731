# Sanitizer builds: a second copy of JUCE and of the program's logic compiled with the sanitizer's flags, for
# the test programs that need it. Everything else is built once, without them.

# vorlan_add_sanitized_core(<suffix> <flags>...): makes vorlan_juce_<suffix> and vorlan_core_<suffix>, compiled
# and linked with flags; whatever links vorlan_core_<suffix> is linked with them too.
function(vorlan_add_sanitized_core suffix)
    set(flags ${ARGN})
    vorlan_add_juce(vorlan_juce_${suffix})
    target_compile_options(vorlan_juce_${suffix} PUBLIC ${flags})
    target_link_options(vorlan_juce_${suffix} PUBLIC ${flags})
    vorlan_add_core(vorlan_core_${suffix} vorlan_juce_${suffix})
endfunction()

# -O1 -g1: enough for the reports, and quicker to compile than the normal build's -O2 -g.
set(VORLAN_ASAN_FLAGS -O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(VORLAN_TSAN_FLAGS -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer)
