// How the Qt backend lays a dialog's template out in pixels, and the names it gives the
// controls: for the backend and the tests that check its layout.
#pragma once

#include "platform/ui/backend.h"

class QString;

namespace corvid {

// a × b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Dialog units → pixels: x · baseX / 4, y · baseY / 8.
inline int DialogXToPixels(int x, DialogBaseUnits units) { return MulDiv(x, units.x, 4); }
inline int DialogYToPixels(int y, DialogBaseUnits units) { return MulDiv(y, units.y, 8); }

// Object name of a control with an identifier ("control_1000") so that tests and tools can
// find it among the dialog's widgets; controls without one are "static_<template index>".
QString ControlObjectName(int id, int templateIndex);

} // namespace corvid
