/* A tiny shared library the external-call tests load and call. */
#include <string.h>

double fixture_add(double a, double b) {
    return a + b;
}

double fixture_weighted(double a, double b, double c, double d, double e, double f, double g, double h,
                        double i, double j, double k, double l, double m, double n, double o, double p) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l +
           13 * m + 14 * n + 15 * o + 16 * p;
}

double fixture_length(const char* text) {
    return text ? (double)strlen(text) : -1.0;
}

const char* fixture_greeting(const char* name, double times) {
    static char out[256];
    out[0] = 0;
    for (int i = 0; i < (int)times && strlen(out) + strlen(name) + 1 < sizeof out; ++i) {
        strcat(out, name);
        strcat(out, "!");
    }
    return out;
}
