#!/usr/bin/env python3
"""An independent spring stepper: classic fourth-order Runge-Kutta in fixed
1 ms steps, the remainder carried to the next call, the state interpolated
between the last two steps. Prints one plotted value (1 - position) per
sample of a span, as the easing plot samples it.

usage: spring_peer.py <tension> <friction> <mass> <span ms> <samples>
"""
import math
import sys


def main():
    k, c, m, span, count = (float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]),
                            int(sys.argv[5]))
    if c * c > 4 * k * m:
        c = 2 * math.sqrt(k * m)

    def accel(x, v):
        return (-k * x - c * v) / m

    step = 0.001
    x, v = 1.0, 0.0
    acc = 0.0
    previous_t = 0.0
    for i in range(count):
        t = i / (count - 1) * span / 1000
        dt = t - previous_t
        previous_t = t
        if dt <= 30:
            acc += dt
            cx, cv = x, v
            px, pv = cx, cv
            while acc >= step:
                px, pv = cx, cv
                a1, b1 = cv, accel(cx, cv)
                a2, b2 = cv + b1 * step / 2, accel(cx + a1 * step / 2, cv + b1 * step / 2)
                a3, b3 = cv + b2 * step / 2, accel(cx + a2 * step / 2, cv + b2 * step / 2)
                a4, b4 = cv + b3 * step, accel(cx + a3 * step, cv + b3 * step)
                cx += (a1 + 2 * a2 + 2 * a3 + a4) * step / 6
                cv += (b1 + 2 * b2 + 2 * b3 + b4) * step / 6
                acc -= step
            f = acc / step
            x = (1 - f) * px + f * cx
            v = (1 - f) * pv + f * cv
        print("%.12f" % (1 - x))


if __name__ == "__main__":
    main()
