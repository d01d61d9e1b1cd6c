attribute vec4 position;
attribute vec2 texposition;
uniform vec2 texelStep;
uniform mat4 kivo_Matrix;
varying vec2 blurCoordinates[15];
void main()
{
    gl_Position = kivo_Matrix * position;
    blurCoordinates[0] = texposition;
    blurCoordinates[1] = texposition + texelStep * 1.49625;
    blurCoordinates[2] = texposition - texelStep * 1.49625;
    blurCoordinates[3] = texposition + texelStep * 3.49125;
    blurCoordinates[4] = texposition - texelStep * 3.49125;
    blurCoordinates[5] = texposition + texelStep * 5.48625;
    blurCoordinates[6] = texposition - texelStep * 5.48625;
    blurCoordinates[7] = texposition + texelStep * 7.48126;
    blurCoordinates[8] = texposition - texelStep * 7.48126;
    blurCoordinates[9] = texposition + texelStep * 9.47627;
    blurCoordinates[10] = texposition - texelStep * 9.47627;
    blurCoordinates[11] = texposition + texelStep * 11.4713;
    blurCoordinates[12] = texposition - texelStep * 11.4713;
    blurCoordinates[13] = texposition + texelStep * 13.4663;
    blurCoordinates[14] = texposition - texelStep * 13.4663;
}
