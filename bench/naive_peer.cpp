// The same fit as zanfo, written the way a C programmer would write it in an
// afternoon: fgets and sscanf a line at a time, the normal equations summed
// in one pass, Gaussian elimination with partial pivoting, the data read
// again and ZANFO.OUT written with fprintf "%G,%G".
//
//     zanfo_naive DATAFILE NC NO
//
// Plain C apart from the file name; no checks beyond what such a program
// makes. Prints the line count and the rms and bias of the fit.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int nterms;
static int expo[90][4];

static void layout(int vars, int order) {
    for (int j = 0; j <= order; j++)
        for (int k = 0; k <= (vars > 1 ? order - j : 0); k++)
            for (int l = 0; l <= (vars > 2 ? order - j - k : 0); l++)
                for (int m = 0; m <= (vars > 3 ? order - j - k - l : 0); m++) {
                    expo[nterms][0] = j;
                    expo[nterms][1] = k;
                    expo[nterms][2] = l;
                    expo[nterms][3] = m;
                    nterms++;
                }
}

static void fill(const double* x, double* t) {
    for (int n = 0; n < nterms; n++) {
        double v = 1.0;
        for (int i = 0; i < 4; i++)
            for (int e = 0; e < expo[n][i]; e++) v *= x[i];
        t[n] = v;
    }
}

static int read_obs(FILE* f, double* y, double* x) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '*') continue;
        if (line[0] == '$') return 0;
        for (char* c = line; *c; c++)
            if (*c == ',') *c = ' ';
        double v[5] = {0, 1, 1, 1, 1};
        if (sscanf(line, "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]) < 1) return 0;
        *y = v[0];
        for (int i = 0; i < 4; i++) x[i] = v[i + 1];
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int nc = atoi(argv[2]);
    layout(nc - 1, atoi(argv[3]));
    FILE* f = fopen(argv[1], "r");
    if (!f) return 1;
    static double a[90][91];
    double t[90], x[4], y;
    long lines = 0;
    while (read_obs(f, &y, x)) {
        fill(x, t);
        for (int p = 0; p < nterms; p++) {
            for (int q = 0; q < nterms; q++) a[p][q] += t[p] * t[q];
            a[p][nterms] += t[p] * y;
        }
        lines++;
    }
    for (int c = 0; c < nterms; c++) {
        int best = c;
        for (int r = c + 1; r < nterms; r++)
            if (fabs(a[r][c]) > fabs(a[best][c])) best = r;
        for (int k = 0; k <= nterms; k++) {
            const double s = a[c][k];
            a[c][k] = a[best][k];
            a[best][k] = s;
        }
        for (int r = c + 1; r < nterms; r++) {
            const double m = a[r][c] / a[c][c];
            for (int k = c; k <= nterms; k++) a[r][k] -= m * a[c][k];
        }
    }
    double coef[90];
    for (int r = nterms - 1; r >= 0; r--) {
        double s = a[r][nterms];
        for (int k = r + 1; k < nterms; k++) s -= a[r][k] * coef[k];
        coef[r] = s / a[r][r];
    }
    rewind(f);
    FILE* out = fopen("ZANFO.OUT", "w");
    if (!out) return 1;
    fprintf(out, "Ydata,Yfit\n");
    double bias = 0, rms = 0;
    while (read_obs(f, &y, x)) {
        fill(x, t);
        double fit = 0;
        for (int n = 0; n < nterms; n++) fit += coef[n] * t[n];
        fprintf(out, "%G,%G\n", y, fit);
        bias += fit - y;
        rms += (fit - y) * (fit - y);
    }
    fclose(out);
    fclose(f);
    printf("%ld lines rms=%G bias=%G\n", lines, sqrt(rms / (double)lines), bias / (double)lines);
    return 0;
}
