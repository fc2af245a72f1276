/* Returns 1 and does nothing else: a lone exported marker function. */
int zel_test_noexport_marker(void)
{
    return 1;
}
