# The JUCE modules the program uses, compiled once into one static library.
# Linking the module targets PRIVATE keeps their sources out of every consumer;
# their include folders and definitions are re-exported by hand.
# Debian's JUCE decodes images with the system's libpng and libjpeg.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# vorlan_add_juce(<target>): one copy of the JUCE modules; the sanitizer builds make their own.
function(vorlan_add_juce target)
    add_library(${target} STATIC)

    target_link_libraries(${target}
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_graphics
            juce::juce_gui_basics
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_lto_flags
            CURL::libcurl
            PNG::PNG
            JPEG::JPEG)

    target_compile_definitions(${target}
        PUBLIC
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            JUCE_STANDALONE_APPLICATION=1
            JUCE_USE_CURL=1
            JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
            JUCE_WEB_BROWSER=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_USE_XRANDR=1
            JUCE_USE_XINERAMA=1
            # Lets tests run the message loop for a while (runDispatchLoopUntil); the program never does.
            JUCE_MODAL_LOOPS_PERMITTED=1)

    target_include_directories(${target}
        INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target}
        INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

vorlan_add_juce(vorlan_juce)
