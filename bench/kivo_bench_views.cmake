# Navigation containers: stacks of many pages, paged views of many pages and tab
# views of many tabs, painted with GL, against a page painted alone and small views.
target_link_libraries(kivo_bench_views PRIVATE kivo_runtime)
