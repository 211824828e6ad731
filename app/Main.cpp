/*
 * Program entry point, starting the framework with the application object.
 */
#include "app/QuellinApplication.h"

START_JUCE_APPLICATION (vorlan::QuellinApplication)
