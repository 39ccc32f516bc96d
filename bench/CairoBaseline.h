// The baseline the drawing benchmarks report against: fill a surface and copy it onto another
// of the same size with cairo alone, as little as any paint of that size can cost.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>

namespace zuvbench {

inline void CairoFillAndCopy(benchmark::State& state, int width, int height) {
  cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* fill = cairo_create(source);
  cairo_t* copy = cairo_create(target);
  for (auto _ : state) {
    cairo_set_source_rgb(fill, 0.94, 0.94, 0.94);
    cairo_rectangle(fill, 0, 0, width, height);
    cairo_fill(fill);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, source, 0, 0);
    cairo_paint(copy);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  cairo_destroy(copy);
  cairo_destroy(fill);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
}

}  // namespace zuvbench
