#!/usr/bin/perl
# Writes casefold_table.inc, Unicode's simple case folding (statuses C and S of CaseFolding.txt)
# as sorted {code point, folded code point} pairs, from Perl's copy of the Unicode database:
#   perl tools/capture/casefold_table.pl > tools/capture/casefold_table.inc
use strict;
use warnings;
use Unicode::UCD qw(casefold);

my @pairs;
for my $cp (0 .. 0x10FFFF) {
  next if $cp >= 0xD800 && $cp <= 0xDFFF;
  my $f = casefold($cp) or next;
  next if $f->{simple} eq '';
  push @pairs, sprintf("{0x%X, 0x%X}", $cp, hex $f->{simple});
}
print "// Unicode ", Unicode::UCD::UnicodeVersion(), " simple case folding, written by casefold_table.pl: do not edit.\n";
while (my @line = splice(@pairs, 0, 6)) { print join(", ", @line), ",\n"; }
