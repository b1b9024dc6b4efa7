/* The sample's extension library: one function of two reals, named by the
   EXTN package of the sample's manifest. */

double sample_extension_add(double a, double b) {
    return a + b;
}
