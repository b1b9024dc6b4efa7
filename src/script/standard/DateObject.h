#pragma once
// Date arithmetic of the Date object (milliseconds since 1970, UTC only).

double JS_MakeTime(double hour, double min, double sec, double ms);
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
double JS_TimeClip(double time);
