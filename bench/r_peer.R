#!/usr/bin/env Rscript
# The same fit as zanfo, written as an R user would write it.
#
#     Rscript r_peer.R DATAFILE NC NO
#
# Reads the columns Y, X1.. with data.table's fread (multi-threaded, blank
# or comma separated, as it detects), builds the design matrix of every term
# X1^j X2^k X3^l X4^m with j+k+l+m <= NO in zanfo's term order, solves with
# lm.fit and writes ZANFO.OUT ("Ydata,Yfit" and one line per observation)
# with fwrite into the current directory. Prints the line count and the rms
# and bias of the fit. Needs Debian's r-base-core and r-cran-data.table.
suppressPackageStartupMessages(library(data.table))

args <- commandArgs(trailingOnly = TRUE)
path <- args[1]
nc <- as.integer(args[2])
no <- as.integer(args[3])
vars <- nc - 1L

data <- fread(path, header = FALSE, select = seq_len(nc))
y <- data[[1]]
x <- lapply(seq_len(vars), function(v) data[[v + 1L]])
rm(data)

# The exponent tuples in layout order: X1's exponent slowest, X4's fastest.
exponents <- function(v, left) {
  if (v > vars) return(list(integer(0)))
  unlist(lapply(0:left, function(e) lapply(exponents(v + 1L, left - e), function(t) c(e, t))),
         recursive = FALSE)
}
terms <- exponents(1L, no)

# Power columns once per variable, then one product per term.
powers <- lapply(x, function(column) {
  p <- vector("list", no + 1L)
  p[[1]] <- rep(1, length(y))
  for (e in seq_len(no)) p[[e + 1L]] <- p[[e]] * column
  p
})
design <- matrix(0, nrow = length(y), ncol = length(terms))
for (n in seq_along(terms)) {
  tuple <- terms[[n]]
  column <- powers[[1]][[tuple[1] + 1L]]
  for (v in seq_len(vars)[-1]) if (tuple[v] > 0) column <- column * powers[[v]][[tuple[v] + 1L]]
  design[, n] <- column
}
rm(powers, x)

fit <- lm.fit(design, y)
Yfit <- as.vector(design %*% ifelse(is.na(fit$coefficients), 0, fit$coefficients))
rm(design)

fwrite(data.table(Ydata = y, Yfit = Yfit), "ZANFO.OUT")
d <- Yfit - y
cat(sprintf("%d lines rms=%G bias=%G\n", length(y), sqrt(mean(d * d)), mean(d)))
